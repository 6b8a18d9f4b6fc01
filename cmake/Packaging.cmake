# The Debian package (scripts/package.sh): both programs, their data, the
# desktop entry, icon, metainfo, manual pages and bash completion, as
# cmake --install places them under /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tovrin-flv-video-converter)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Tovrin")
set(CPACK_PACKAGE_CONTACT "Tovrin <packages@tovrin.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "batch converter for video and audio files")
# The first line, the summary, comes from CPACK_PACKAGE_DESCRIPTION_SUMMARY.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Converts video and audio files into FLV, SWF, 3GP, AVI, MOV, MPG, MP4, WebM,
MKV, GIF, MP3, AAC, Opus, FLAC and other formats, in batches: trims, crops,
letter-boxes and marks each file. The window tunes each format's encoder
settings and previews files; tovrin-convert does the same from the command
line.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://tovrin.example.org/")
# The libraries the programs link (Qt, fontconfig, the C++ runtime), found by
# dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The media libraries are loaded at run time, so no tool finds them: named
# here as Debian 12 names them. The -extra builds provide the plain names.
# The window needs Qt's platform plugins; folders open through xdg-open; the
# text drawn over videos uses the default sans font.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libavcodec59 (>= 7:5.1) | libavcodec-extra59 (>= 7:5.1), libavformat59 (>= 7:5.1), libavutil57 (>= 7:5.1), libswscale6 (>= 7:5.1), libswresample4 (>= 7:5.1), libavfilter8 (>= 7:5.1) | libavfilter-extra8 (>= 7:5.1), qt6-qpa-plugins, xdg-utils, fonts-dejavu-core")
# The 3GP and 3G2 formats' AMR sound needs the extra codecs; letters outside
# DejaVu's (Chinese, Japanese, Korean) need a font that has them.
# Qt's own translations give the standard buttons of message boxes and file
# dialogs the user's language.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "libavcodec-extra, fonts-wqy-microhei, bash-completion, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "qt6-wayland")

include(CPack)
