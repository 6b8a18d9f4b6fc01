/*
 * Describes the converter's command line in one place: the program name, a one-line summary, the
 * operand, a long description, every option and the extra manual sections. The help text, the
 * manual page and the getopt tables are built from this one description. Each option row gives its
 * id (the TCliOptionId value getopt_long returns), its long name, its short letter or 0 for none,
 * a value name or nullptr for a flag, and its help text. Some rows end with a string of accepted
 * words or an @ tag. ParseCommandLine switches on these ids, so a new row needs a matching case
 * there, or using it ends in "unknown option".
 */
#include "cli/CliOptionTable.h"

// Returns the same object on every call. The -f help lists the format names in index order, and
// that order must match kShortNames in the option parser: "mp4" is tenth here and index 9 there.
const TProgramOptions& ConverterProgram() {
  // A function-local static is built on the first call, and C++ guarantees a single initialisation
  // even when threads race, so the rows are assembled once and live until exit. Adjacent string
  // literals join at compile time, so each long description is one string, with its paragraphs
  // split by the \n\n pairs.
  static const TProgramOptions program{
      "tovrin-convert",
      "convert video and audio files from the command line",
      "FILE...",
      "tovrin-convert converts each FILE into the chosen output format, with the same format profiles "
      "and settings files as the converter's window. Without -f and -o it uses the format and folder "
      "last chosen in the window. It reads the settings and never writes them.\n\n"
      "An output is named after its source with _(new) added, or _(new_1), _(new_2), ... when that name "
      "exists: no file is overwritten. A file is written as NAME.part and renamed when it is complete; a "
      "file that fails leaves nothing behind, and never stops the others.\n\n"
      "Ctrl-C, SIGTERM and SIGHUP stop the batch cleanly: the file being converted keeps what was "
      "written, complete with its trailer, and files not yet started leave nothing behind.",
      {
          {kOptFormat, "format", 'f', "NAME|N",
           "output format: index 0-26, or flv, swf, 3gp-h263, 3gp-mpeg4, 3g2-h263, 3g2-mpeg4, divx, mov, "
           "mpg, mp4, wav, wma, wmv, xvid, m4a, m4v, mp3, aac, mp4-h264, mp4-h265, webm-vp9, webm-av1, mkv, "
           "gif, opus, flac, ogg (default: the stored \"OutPutFormat\")",
           "@formats"},
          {kOptOutput, "output", 'o', "DIR", "output folder (default: the stored \"OutPutDir\")", "@dir"},
          {kOptTrim, "trim", 0, "START[,LEN]", "start and length in seconds or HH:MM:SS"},
          {kOptCrop, "crop", 0, "T,B,L,R", "crop in source pixels (even)"},
          {kOptText, "text", 0, "TEXT[,X,Y]",
           "draw TEXT over the video, its top left at X,Y (default 10,10)"},
          {kOptImage, "image", 0, "FILE[,X,Y]", "lay the picture FILE (PNG, JPEG, BMP) over the video at X,Y",
           "@file:png|jpg|jpeg|bmp"},
          {kOptSize, "size", 0, "SIZE",
           "picture size for this run: one the format offers (WxH, 1080p, original, ...)"},
          {kOptFps, "fps", 0, "RATE", "frame rate for this run: one the format offers (25, original, ...)"},
          {kOptQuality, "quality", 0, "N", "constant quality for this run, on the encoder's scale (CRF)"},
          {kOptPreset, "preset", 0, "NAME", "the encoder's speed preset for this run"},
          {kOptDeinterlace, "deinterlace", 0, "MODE",
           "auto: interlaced sources only (default: the stored setting), on, off", "auto on off"},
          {kOptAudio, "audio", 0, "all|default|LANG,...|N,...",
           "audio tracks kept (default: all where the container holds several)", "all default"},
          {kOptSubs, "subs", 0, "all|none|LANG,...",
           "subtitle tracks kept (default: all the container can hold)", "all none"},
          {kOptBurnSubs, "burn-subs", 0, "N|LANG",
           "lay subtitle track N (1 = first) or of language LANG into the picture"},
          {kOptCopy, "copy", 0, nullptr,
           "copy every stream the container can hold as it is (no re-encoding)"},
          {kOptFitSize, "fit-size", 0, "SIZE",
           "fit each output into SIZE (25M, 700K, 1.5G; a plain number is MB): the video bit rate from the "
           "length, the sound and the container, two passes; a size too small is refused"},
          {kOptLoudness, "loudness", 0, "LUFS",
           "bring the sound to this loudness (-23 broadcast, -16 speech, -14 music) with its true peak at "
           "most -1 dBTP; off leaves it alone (default: the stored setting)",
           "-23 -16 -14 off"},
          {kOptSettings, "settings", 0, "FILE", "main settings file (default: the user's)", "@file:ini"},
          {kOptInfo, "info", 0, nullptr, "print each file's information text and exit"},
          {kOptListFormats, "list-formats", 0, nullptr, "print the formats with their index and short name"},
          {kOptQueue, "queue", 0, nullptr,
           "convert the rows of a saved list that are not done, its only FILE (default: the window's "
           "list), writing each row's state back as it goes: a run cut short converts the rest next time"},
          {kOptSaveQueue, "save-queue", 0, "LIST",
           "write the files and options given as a list to LIST instead of converting (for --queue or the "
           "window)"},
          {kOptJobs, "jobs", 'j', "N", "convert up to N files at once (default 1)"},
          {kOptQuiet, "quiet", 'q', nullptr, "print failures only"},
          {kOptHelp, "help", 'h', nullptr, "show this help and exit"},
          {kOptVersion, "version", 0, nullptr, "show the version and exit"},
      },
      "Exit status: 0 when every file converted, 1 when any did not, 2 for usage errors.\n",
      {
          {"EXIT STATUS", "0 when every file converted completely, 1 when any did not, 2 for a usage error."},
          {"FILES",
           "~/.config/tovrinflvvideoconverter/tovrinflvvideoconverter.ini (under $XDG_CONFIG_HOME when set): "
           "the settings the window stores, read for the format, the folder and the encoder settings.\n\n"
           "/usr/share/tovrinflvvideoconverter/tovrinflvformat.ini: the format profiles.\n\n"
           "~/.local/state/tovrinflvvideoconverter/filelist.json (under $XDG_STATE_HOME when set): the "
           "window's file list, which --queue converts when given no list."},
          {"EXAMPLES",
           "  tovrin-convert -f mp4 -o ~/Videos/converted holiday.avi\n"
           "  tovrin-convert -qj2 --format=3gp-h263 a.mp4 b.mp4 c.mp4\n"
           "  tovrin-convert -f flv --trim 00:01:00,30 --crop 0,0,40,40 talk.mkv\n"
           "  tovrin-convert -f mp4 --copy -- -odd-name.mkv\n"
           "  tovrin-convert -f mp4 -o ~/out --trim 0,60 --save-queue ~/night.json *.avi\n"
           "  tovrin-convert --queue ~/night.json"},
          {"SEE ALSO", "tovrin-flv-video-converter(1)"},
      },
  };
  // Callers can keep this reference; it stays valid for the rest of the program.
  return program;
}
