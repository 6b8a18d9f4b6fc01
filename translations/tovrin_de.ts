<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE" sourcelanguage="en">
<context>
    <name>QObject</name>
    <message>
        <source>An unexpected error ended the operation.</source>
        <translation>Ein unerwarteter Fehler hat den Vorgang beendet.</translation>
    </message>
    <message>
        <source>Any size: &quot;Original&quot; keeps the source&apos;s size and frame rate; Settings offers the others</source>
        <translation>Jede Größe: „Original“ behält Größe und Bildrate der Quelle; die Einstellungen bieten die anderen</translation>
    </message>
    <message>
        <source>Unavailable: %1</source>
        <translation>Nicht verfügbar: %1</translation>
    </message>
</context>
<context>
    <name>RemainingTime</name>
    <message>
        <source>%1 h %2 min</source>
        <translation>%1 h %2 min</translation>
    </message>
    <message>
        <source>about %1–%2 s</source>
        <translation>etwa %1–%2 s</translation>
    </message>
    <message>
        <source>about %1–%2 min</source>
        <translation>etwa %1–%2 min</translation>
    </message>
    <message>
        <source>about %1 – %2</source>
        <translation>etwa %1 – %2</translation>
    </message>
</context>
<context>
    <name>Snapshots</name>
    <message>
        <source>the picture could not be encoded</source>
        <translation>das Bild konnte nicht kodiert werden</translation>
    </message>
    <message>
        <source>No picture has been decoded yet: nothing to save.</source>
        <translation>Es wurde noch kein Bild dekodiert: nichts zu speichern.</translation>
    </message>
    <message>
        <source>Cannot create output directory:</source>
        <translation>Der Ausgabeordner kann nicht angelegt werden:</translation>
    </message>
    <message>
        <source>. It will create default directory </source>
        <translation>. Stattdessen wird der Standardordner angelegt: </translation>
    </message>
    <message>
        <source>Cannot create the snapshot folder </source>
        <translation>Der Schnappschussordner kann nicht angelegt werden: </translation>
    </message>
    <message>
        <source>Cannot write the snapshot picture </source>
        <translation>Das Schnappschussbild kann nicht geschrieben werden: </translation>
    </message>
</context>
<context>
    <name>SourceFilter</name>
    <message>
        <source>Video/Audio/Picture Files</source>
        <translation>Video-/Audio-/Bilddateien</translation>
    </message>
    <message>
        <source>Video Files</source>
        <translation>Videodateien</translation>
    </message>
    <message>
        <source>Audio Files</source>
        <translation>Audiodateien</translation>
    </message>
    <message>
        <source>Picture Files</source>
        <translation>Bilddateien</translation>
    </message>
    <message>
        <source>All Files (*)</source>
        <translation>Alle Dateien (*)</translation>
    </message>
</context>
<context>
    <name>TBatchConverter</name>
    <message>
        <source>Warning</source>
        <translation>Warnung</translation>
    </message>
    <message>
        <source>Please select a file by clicking the check box!</source>
        <translation>Bitte wählen Sie eine Datei, indem Sie ihr Kästchen anhaken!</translation>
    </message>
</context>
<context>
    <name>TDesktopActions</name>
    <message>
        <source>Cannot open the folder </source>
        <translation>Der Ordner kann nicht geöffnet werden: </translation>
    </message>
    <message>
        <source> in the file manager.</source>
        <translation> (im Dateimanager).</translation>
    </message>
    <message>
        <source>Cannot power off: the system bus is not reachable (</source>
        <translation>Ausschalten nicht möglich: der Systembus ist nicht erreichbar (</translation>
    </message>
    <message>
        <source>Cannot power off: </source>
        <translation>Ausschalten nicht möglich: </translation>
    </message>
</context>
<context>
    <name>TDesktopBatch</name>
    <message>
        <source>Converting %1 to %2.</source>
        <translation>Wandle %1 in %2 um.</translation>
    </message>
    <message>
        <source>Failed %1: %2</source>
        <translation>Fehlgeschlagen %1: %2</translation>
    </message>
    <message>
        <source>Stopped before its end.</source>
        <translation>Vor dem Ende angehalten.</translation>
    </message>
    <message>
        <source>Stopped %1.</source>
        <translation>Angehalten %1.</translation>
    </message>
    <message>
        <source>Finished %1 from an incomplete source: %2</source>
        <translation>Fertig %1 aus einer unvollständigen Quelle: %2</translation>
    </message>
    <message>
        <source>Finished %1.</source>
        <translation>Fertig %1.</translation>
    </message>
    <message>
        <source>Batch ended: </source>
        <translation>Stapel beendet: </translation>
    </message>
    <message>
        <source>Added %1 (%2 s).</source>
        <translation>Hinzugefügt %1 (%2 s).</translation>
    </message>
    <message>
        <source>Added %1.</source>
        <translation>Hinzugefügt %1.</translation>
    </message>
    <message>
        <source>Not added %1: it is already in the list.</source>
        <translation>Nicht hinzugefügt %1: sie ist schon in der Liste.</translation>
    </message>
    <message>
        <source>Not added %1: it is a folder.</source>
        <translation>Nicht hinzugefügt %1: das ist ein Ordner.</translation>
    </message>
    <message>
        <source>Not added </source>
        <translation>Nicht hinzugefügt: </translation>
    </message>
    <message>
        <source>***File open error: </source>
        <translation>***Fehler beim Öffnen der Datei: </translation>
    </message>
    <message>
        <source>Not added %1: a conversion is running.</source>
        <translation>Nicht hinzugefügt %1: eine Umwandlung läuft.</translation>
    </message>
    <message>
        <source>1 file converted</source>
        <translation>1 Datei umgewandelt</translation>
    </message>
    <message>
        <source>%1 files converted</source>
        <translation>%1 Dateien umgewandelt</translation>
    </message>
    <message>
        <source> (%1 from an incomplete source)</source>
        <translation> (%1 aus einer unvollständigen Quelle)</translation>
    </message>
</context>
<context>
    <name>TDialogButtons</name>
    <message>
        <source>&amp;Default</source>
        <translation>&amp;Standard</translation>
    </message>
    <message>
        <source>&amp;Ok</source>
        <translation>&amp;OK</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>&amp;Abbrechen</translation>
    </message>
</context>
<context>
    <name>TFileListModel</name>
    <message>
        <source>, with a watermark</source>
        <translation>, mit Wasserzeichen</translation>
    </message>
    <message>
        <source>Source</source>
        <translation>Quelle</translation>
    </message>
    <message>
        <source>Length</source>
        <translation>Länge</translation>
    </message>
    <message>
        <source>Trimmed Length</source>
        <translation>Gekürzte Länge</translation>
    </message>
    <message>
        <source>Destination File</source>
        <translation>Zieldatei</translation>
    </message>
    <message>
        <source>Progress</source>
        <translation>Fortschritt</translation>
    </message>
    <message>
        <source>Incomplete</source>
        <translation>Unvollständig</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>Fehlgeschlagen</translation>
    </message>
    <message>
        <source>Stopped</source>
        <translation>Angehalten</translation>
    </message>
</context>
<context>
    <name>TMainPreview</name>
    <message>
        <source>Time: </source>
        <translation>Zeit: </translation>
    </message>
    <message>
        <source>Snapshot: no picture has been shown yet, so nothing was saved.</source>
        <translation>Schnappschuss: Es wurde noch kein Bild gezeigt, daher wurde nichts gespeichert.</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Warnung</translation>
    </message>
    <message>
        <source>Snapshot saved: </source>
        <translation>Schnappschuss gespeichert: </translation>
    </message>
</context>
<context>
    <name>TPreviewGroup</name>
    <message>
        <source>Fast preview</source>
        <translation>Schnellvorschau</translation>
    </message>
    <message>
        <source>Preview stopped</source>
        <translation>Vorschau angehalten</translation>
    </message>
    <message>
        <source>Preview picture</source>
        <translation>Vorschaubild</translation>
    </message>
    <message>
        <source>Time:</source>
        <translation>Zeit:</translation>
    </message>
    <message>
        <source>Preview position</source>
        <translation>Vorschauposition</translation>
    </message>
    <message>
        <source>Play</source>
        <translation>Abspielen</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Stopp</translation>
    </message>
    <message>
        <source>Save snapshot picture.</source>
        <translation>Schnappschuss speichern.</translation>
    </message>
</context>
<context>
    <name>TPreviewPlayer</name>
    <message>
        <source>Preview: %1</source>
        <translation>Vorschau: %1</translation>
    </message>
    <message>
        <source>Preview: %1 has no video stream; there is no picture to show.</source>
        <translation>Vorschau: %1 hat keinen Videostrom; es gibt kein Bild zu zeigen.</translation>
    </message>
    <message>
        <source>Preview: no picture could be decoded from %1.</source>
        <translation>Vorschau: aus %1 konnte kein Bild dekodiert werden.</translation>
    </message>
</context>
<context>
    <name>TPreviewView</name>
    <message>
        <source>Preview picture</source>
        <translation>Vorschaubild</translation>
    </message>
    <message>
        <source>Preview position</source>
        <translation>Vorschauposition</translation>
    </message>
    <message>
        <source>Play</source>
        <translation>Abspielen</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Pause</translation>
    </message>
</context>
<context>
    <name>TRectTracker</name>
    <message>
        <source>Crop rectangle</source>
        <translation>Zuschneiderechteck</translation>
    </message>
</context>
<context>
    <name>TfmDirectory</name>
    <message>
        <source>Brows</source>
        <translation>Durchsuchen</translation>
    </message>
    <message>
        <source>Please select an output directory:</source>
        <translation>Bitte wählen Sie einen Ausgabeordner:</translation>
    </message>
    <message>
        <source>Places</source>
        <translation>Orte</translation>
    </message>
    <message>
        <source>Folders</source>
        <translation>Ordner</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Home</source>
        <translation>Persönlicher Ordner</translation>
    </message>
    <message>
        <source>Desktop</source>
        <translation>Schreibtisch</translation>
    </message>
    <message>
        <source>File System</source>
        <translation>Dateisystem</translation>
    </message>
    <message>
        <source>Output folder cannot be located in CD-ROM.Please select another folder.</source>
        <translation>Der Ausgabeordner kann nicht auf einer CD-ROM liegen. Bitte wählen Sie einen anderen Ordner.</translation>
    </message>
    <message>
        <source>You cannot write to the folder </source>
        <translation>Sie können nicht in den Ordner schreiben: </translation>
    </message>
    <message>
        <source>.Please select another folder.</source>
        <translation>. Bitte wählen Sie einen anderen Ordner.</translation>
    </message>
</context>
<context>
    <name>TfrmAbout</name>
    <message>
        <source>About</source>
        <translation>Über</translation>
    </message>
    <message>
        <source>Program logo</source>
        <translation>Programmlogo</translation>
    </message>
    <message>
        <source>Version %1</source>
        <translation>Version %1</translation>
    </message>
    <message>
        <source>Converts video and audio files for the web, phones and players.</source>
        <translation>Wandelt Video- und Audiodateien für das Web, Telefone und Abspielgeräte um.</translation>
    </message>
    <message>
        <source>Help, news and updates are on the web site:</source>
        <translation>Hilfe, Neuigkeiten und Aktualisierungen gibt es auf der Webseite:</translation>
    </message>
    <message>
        <source>&amp;Ok</source>
        <translation>&amp;OK</translation>
    </message>
</context>
<context>
    <name>TfrmCover</name>
    <message>
        <source>Tovrin FLV Video Converter is starting</source>
        <translation>Tovrin FLV Video Converter startet</translation>
    </message>
</context>
<context>
    <name>TfrmCrop</name>
    <message>
        <source>Crop</source>
        <translation>Zuschneiden</translation>
    </message>
    <message>
        <source>Source File:</source>
        <translation>Quelldatei:</translation>
    </message>
    <message>
        <source>Time:</source>
        <translation>Zeit:</translation>
    </message>
    <message>
        <source>Length:</source>
        <translation>Länge:</translation>
    </message>
    <message>
        <source>Crop Size</source>
        <translation>Zuschnitt</translation>
    </message>
    <message>
        <source>Up</source>
        <translation>Oben</translation>
    </message>
    <message>
        <source>Down</source>
        <translation>Unten</translation>
    </message>
    <message>
        <source>Left</source>
        <translation>Links</translation>
    </message>
    <message>
        <source>Right</source>
        <translation>Rechts</translation>
    </message>
    <message>
        <source>R&amp;eset</source>
        <translation>&amp;Zurücksetzen</translation>
    </message>
    <message>
        <source>De&amp;tect</source>
        <translation>&amp;Erkennen</translation>
    </message>
    <message>
        <source>Find the black borders over several pictures of the file</source>
        <translation>Die schwarzen Ränder über mehrere Bilder der Datei suchen</translation>
    </message>
    <message>
        <source>&amp;Up</source>
        <translation>&amp;Oben</translation>
    </message>
    <message>
        <source>Do&amp;wn</source>
        <translation>&amp;Unten</translation>
    </message>
    <message>
        <source>&amp;Left</source>
        <translation>&amp;Links</translation>
    </message>
    <message>
        <source>&amp;Right</source>
        <translation>&amp;Rechts</translation>
    </message>
    <message>
        <source>&amp;Apply to all checked rows</source>
        <translation>Auf alle &amp;markierten Zeilen anwenden</translation>
    </message>
    <message>
        <source>Only rows whose video has the same picture size</source>
        <translation>Nur Zeilen, deren Video dieselbe Bildgröße hat</translation>
    </message>
    <message>
        <source>Letter Box</source>
        <translation>Letterbox</translation>
    </message>
    <message>
        <source>Center</source>
        <translation>Mittig</translation>
    </message>
    <message>
        <source>Full Screen</source>
        <translation>Vollbild</translation>
    </message>
    <message>
        <source>Keep Original(crop and pan)</source>
        <translation>Original behalten (zuschneiden und verschieben)</translation>
    </message>
    <message>
        <source>Zoom</source>
        <translation>Zoom</translation>
    </message>
    <message>
        <source> Second</source>
        <translation> Sekunden</translation>
    </message>
    <message>
        <source>Looking for black borders...</source>
        <translation>Suche schwarze Ränder …</translation>
    </message>
    <message>
        <source>Black borders found.</source>
        <translation>Schwarze Ränder gefunden.</translation>
    </message>
    <message>
        <source>No black borders found on which the pictures agree.</source>
        <translation>Keine schwarzen Ränder gefunden, in denen die Bilder übereinstimmen.</translation>
    </message>
    <message>
        <source>These checked files have another picture size and were left unchanged:
</source>
        <translation>Diese markierten Dateien haben eine andere Bildgröße und blieben unverändert:
</translation>
    </message>
</context>
<context>
    <name>TfrmFileInfo</name>
    <message>
        <source>File infomation</source>
        <translation>Dateiinformationen</translation>
    </message>
    <message>
        <source>Format</source>
        <translation>Format</translation>
    </message>
    <message>
        <source>Resloution</source>
        <translation>Auflösung</translation>
    </message>
    <message>
        <source>Frame Rate</source>
        <translation>Bildrate</translation>
    </message>
    <message>
        <source>Total Frame</source>
        <translation>Bilder insgesamt</translation>
    </message>
    <message>
        <source>Video Bit Rate</source>
        <translation>Video-Bitrate</translation>
    </message>
    <message>
        <source>Audio Format</source>
        <translation>Audioformat</translation>
    </message>
    <message>
        <source>Sample Rate</source>
        <translation>Abtastrate</translation>
    </message>
    <message>
        <source>Channel</source>
        <translation>Kanäle</translation>
    </message>
    <message>
        <source>Audio Bit Rate</source>
        <translation>Audio-Bitrate</translation>
    </message>
    <message>
        <source>File Name:</source>
        <translation>Dateiname:</translation>
    </message>
    <message>
        <source>Duration:</source>
        <translation>Dauer:</translation>
    </message>
    <message>
        <source>Video </source>
        <translation>Video </translation>
    </message>
    <message>
        <source>&amp;Format:</source>
        <translation>&amp;Format:</translation>
    </message>
    <message>
        <source>&amp;Resloution:</source>
        <translation>&amp;Auflösung:</translation>
    </message>
    <message>
        <source>Frame R&amp;ate:</source>
        <translation>Bild&amp;rate:</translation>
    </message>
    <message>
        <source>&amp;Total Frame:</source>
        <translation>Bilder &amp;insgesamt:</translation>
    </message>
    <message>
        <source>&amp;Bit Rate:</source>
        <translation>&amp;Bitrate:</translation>
    </message>
    <message>
        <source>Audio</source>
        <translation>Audio</translation>
    </message>
    <message>
        <source>For&amp;mat:</source>
        <translation>For&amp;mat:</translation>
    </message>
    <message>
        <source>&amp;Sample Rate:</source>
        <translation>Abta&amp;strate:</translation>
    </message>
    <message>
        <source>C&amp;hannel:</source>
        <translation>&amp;Kanäle:</translation>
    </message>
    <message>
        <source>B&amp;it Rate:</source>
        <translation>Bitra&amp;te:</translation>
    </message>
    <message>
        <source>Streams</source>
        <translation>Datenströme</translation>
    </message>
    <message>
        <source>All streams</source>
        <translation>Alle Datenströme</translation>
    </message>
    <message>
        <source>File description</source>
        <translation>Dateibeschreibung</translation>
    </message>
    <message>
        <source>&amp;Description</source>
        <translation>B&amp;eschreibung</translation>
    </message>
    <message>
        <source>&amp;Ok</source>
        <translation>&amp;OK</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Loudness</source>
        <translation>Lautheit</translation>
    </message>
    <message>
        <source>Meas&amp;ure</source>
        <translation>Messe&amp;n</translation>
    </message>
    <message>
        <source>Measure loudness</source>
        <translation>Lautheit messen</translation>
    </message>
    <message>
        <source>Measures the sound&apos;s loudness (EBU R128) and true peak; the window stays usable.</source>
        <translation>Misst die Lautheit (EBU R128) und den True Peak des Tons; das Fenster bleibt bedienbar.</translation>
    </message>
    <message>
        <source>&amp;Loudness:</source>
        <translation>&amp;Lautheit:</translation>
    </message>
    <message>
        <source>Measuring...</source>
        <translation>Wird gemessen...</translation>
    </message>
</context>
<context>
    <name>TfrmMain</name>
    <message>
        <source>&amp;Add</source>
        <translation>&amp;Hinzufügen</translation>
    </message>
    <message>
        <source>&amp;Remove</source>
        <translation>&amp;Entfernen</translation>
    </message>
    <message>
        <source>&amp;Clear</source>
        <translation>&amp;Leeren</translation>
    </message>
    <message>
        <source>&amp;Start</source>
        <translation>&amp;Start</translation>
    </message>
    <message>
        <source>Se&amp;ttings</source>
        <translation>Ei&amp;nstellungen</translation>
    </message>
    <message>
        <source>&amp;Exit</source>
        <translation>&amp;Beenden</translation>
    </message>
    <message>
        <source>&amp;Crop</source>
        <translation>&amp;Zuschneiden</translation>
    </message>
    <message>
        <source>&amp;Trim</source>
        <translation>&amp;Kürzen</translation>
    </message>
    <message>
        <source>&amp;Water Mark</source>
        <translation>&amp;Wasserzeichen</translation>
    </message>
    <message>
        <source>Trac&amp;ks</source>
        <translation>&amp;Spuren</translation>
    </message>
    <message>
        <source>Check &amp;All</source>
        <translation>&amp;Alle markieren</translation>
    </message>
    <message>
        <source>&amp;Uncheck All</source>
        <translation>Alle &amp;abwählen</translation>
    </message>
    <message>
        <source>&amp;Reverse Check</source>
        <translation>Markierung &amp;umkehren</translation>
    </message>
    <message>
        <source>C&amp;heck</source>
        <translation>&amp;Markieren</translation>
    </message>
    <message>
        <source>U&amp;ncheck</source>
        <translation>A&amp;bwählen</translation>
    </message>
    <message>
        <source>&amp;Preference</source>
        <translation>&amp;Voreinstellungen</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Hilfe</translation>
    </message>
    <message>
        <source>&amp;Web Site</source>
        <translation>&amp;Webseite</translation>
    </message>
    <message>
        <source>&amp;Support and Contact</source>
        <translation>&amp;Unterstützung und Kontakt</translation>
    </message>
    <message>
        <source>&amp;About</source>
        <translation>Ü&amp;ber</translation>
    </message>
    <message>
        <source>Brows</source>
        <translation>Durchsuchen</translation>
    </message>
    <message>
        <source>Video Infomation</source>
        <translation>Videoinformationen</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Hinzufügen</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Entfernen</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Leeren</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>&amp;Settings</source>
        <translation>Ei&amp;nstellungen</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Datei</translation>
    </message>
    <message>
        <source>&amp;Edit</source>
        <translation>&amp;Bearbeiten</translation>
    </message>
    <message>
        <source>&amp;Tools</source>
        <translation>E&amp;xtras</translation>
    </message>
    <message>
        <source>&amp;Skin</source>
        <translation>&amp;Farbschema</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Stopp</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>Resume</source>
        <translation>Fortsetzen</translation>
    </message>
    <message>
        <source>Files</source>
        <translation>Dateien</translation>
    </message>
    <message>
        <source>Log</source>
        <translation>Protokoll</translation>
    </message>
    <message>
        <source>Output</source>
        <translation>Ausgabe</translation>
    </message>
    <message>
        <source>Output Format:</source>
        <translation>Ausgabeformat:</translation>
    </message>
    <message>
        <source>Output Format</source>
        <translation>Ausgabeformat</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>Output Directory:</source>
        <translation>Ausgabeordner:</translation>
    </message>
    <message>
        <source>Output Directory</source>
        <translation>Ausgabeordner</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Öffnen</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Warnung</translation>
    </message>
    <message>
        <source>Default</source>
        <translation>Standard</translation>
    </message>
    <message>
        <source>Gray</source>
        <translation>Grau</translation>
    </message>
    <message>
        <source>Orange</source>
        <translation>Orange</translation>
    </message>
    <message>
        <source>Purple</source>
        <translation>Lila</translation>
    </message>
    <message>
        <source>Red</source>
        <translation>Rot</translation>
    </message>
    <message>
        <source>Green</source>
        <translation>Grün</translation>
    </message>
    <message>
        <source>Light blue</source>
        <translation>Hellblau</translation>
    </message>
    <message>
        <source>Changes to the list are not saved in this run.</source>
        <translation>Änderungen an der Liste werden in diesem Lauf nicht gespeichert.</translation>
    </message>
    <message>
        <source>The file list cannot be saved (%1). Everything else works; the list will not be there after a restart.</source>
        <translation>Die Dateiliste kann nicht gespeichert werden (%1). Alles andere funktioniert; nach einem Neustart ist die Liste nicht mehr da.</translation>
    </message>
    <message>
        <source>Check &amp;failed rows</source>
        <translation>&amp;Fehlgeschlagene Zeilen markieren</translation>
    </message>
    <message>
        <source>Fit into si&amp;ze...</source>
        <translation>Auf eine &amp;Größe einpassen...</translation>
    </message>
</context>
<context>
    <name>TfrmPreference</name>
    <message>
        <source>Preference</source>
        <translation>Voreinstellungen</translation>
    </message>
    <message>
        <source>Snapshot folder</source>
        <translation>Schnappschussordner</translation>
    </message>
    <message>
        <source>&amp;Open</source>
        <translation>Ö&amp;ffnen</translation>
    </message>
    <message>
        <source>&amp;Brows</source>
        <translation>&amp;Durchsuchen</translation>
    </message>
    <message>
        <source>&amp;Full Size</source>
        <translation>&amp;Volle Größe</translation>
    </message>
    <message>
        <source>&amp;Small Size</source>
        <translation>&amp;Kleine Größe</translation>
    </message>
    <message>
        <source>B&amp;MP</source>
        <translation>B&amp;MP</translation>
    </message>
    <message>
        <source>&amp;JPG</source>
        <translation>&amp;JPG</translation>
    </message>
    <message>
        <source>From 1 (the smallest file) to 100 (the best picture)</source>
        <translation>Von 1 (die kleinste Datei) bis 100 (das beste Bild)</translation>
    </message>
    <message>
        <source>Jpg Compression Quality</source>
        <translation>JPG-Kompressionsqualität</translation>
    </message>
    <message>
        <source>Jpg Compression Quality slider</source>
        <translation>Schieberegler der JPG-Kompressionsqualität</translation>
    </message>
    <message>
        <source>Snapshot</source>
        <translation>Schnappschuss</translation>
    </message>
    <message>
        <source>Snapsho&amp;t folder:</source>
        <translation>Schnappschuss&amp;ordner:</translation>
    </message>
    <message>
        <source>Snapshot size:</source>
        <translation>Schnappschussgröße:</translation>
    </message>
    <message>
        <source>Snapshot format:</source>
        <translation>Schnappschussformat:</translation>
    </message>
    <message>
        <source>Jpg Compression &amp;Quality:</source>
        <translation>JPG-Kompressions&amp;qualität:</translation>
    </message>
    <message>
        <source>(The higher the value, the better the image quality.)</source>
        <translation>(Je höher der Wert, desto besser die Bildqualität.)</translation>
    </message>
    <message>
        <source>Work priority</source>
        <translation>Arbeitspriorität</translation>
    </message>
    <message>
        <source>&amp;Idle</source>
        <translation>&amp;Leerlauf</translation>
    </message>
    <message>
        <source>&amp;Normal</source>
        <translation>&amp;Normal</translation>
    </message>
    <message>
        <source>&amp;Lower</source>
        <translation>Ni&amp;edriger</translation>
    </message>
    <message>
        <source>Lo&amp;west</source>
        <translation>Nie&amp;drigste</translation>
    </message>
    <message>
        <source>Interlaced sources only</source>
        <translation>Nur Quellen im Zeilensprungverfahren</translation>
    </message>
    <message>
        <source>Always</source>
        <translation>Immer</translation>
    </message>
    <message>
        <source>Never</source>
        <translation>Nie</translation>
    </message>
    <message>
        <source>Deinterlace</source>
        <translation>Deinterlacing</translation>
    </message>
    <message>
        <source>Which pictures are deinterlaced: those the source marks interlaced, all, or none</source>
        <translation>Welche Bilder entflochten werden: die von der Quelle als Zeilensprung markierten, alle oder keine</translation>
    </message>
    <message>
        <source>D&amp;einterlace:</source>
        <translation>Deinterlac&amp;ing:</translation>
    </message>
    <message>
        <source>Show tec&amp;hnical details in the log</source>
        <translation>&amp;Technische Details im Protokoll zeigen</translation>
    </message>
    <message>
        <source>The media libraries&apos; own messages and each added file&apos;s streams</source>
        <translation>Die eigenen Meldungen der Medienbibliotheken und die Datenströme jeder hinzugefügten Datei</translation>
    </message>
    <message>
        <source>&amp;Default</source>
        <translation>&amp;Standard</translation>
    </message>
    <message>
        <source>&amp;Ok</source>
        <translation>&amp;OK</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>&amp;Abbrechen</translation>
    </message>
</context>
<context>
    <name>TfrmProgress</name>
    <message>
        <source>Progress</source>
        <translation>Fortschritt</translation>
    </message>
    <message>
        <source>Frame being converted</source>
        <translation>Bild in Umwandlung</translation>
    </message>
    <message>
        <source>Current Time:</source>
        <translation>Aktuelle Zeit:</translation>
    </message>
    <message>
        <source>Length:</source>
        <translation>Länge:</translation>
    </message>
    <message>
        <source>File Size:</source>
        <translation>Dateigröße:</translation>
    </message>
    <message>
        <source>Progress:</source>
        <translation>Fortschritt:</translation>
    </message>
    <message>
        <source>Output File:</source>
        <translation>Ausgabedatei:</translation>
    </message>
    <message>
        <source>Remaining:</source>
        <translation>Verbleibend:</translation>
    </message>
    <message>
        <source>Progress of the file</source>
        <translation>Fortschritt der Datei</translation>
    </message>
    <message>
        <source>S&amp;hut down computer after conversion</source>
        <translation>Computer nach der Umwandlung &amp;herunterfahren</translation>
    </message>
    <message>
        <source>Shut down computer after conversion</source>
        <translation>Computer nach der Umwandlung herunterfahren</translation>
    </message>
    <message>
        <source>&amp;Open the output folder after conversion</source>
        <translation>Ausgabeordner nach der Umwandlung ö&amp;ffnen</translation>
    </message>
    <message>
        <source>Open the output folder after conversion</source>
        <translation>Ausgabeordner nach der Umwandlung öffnen</translation>
    </message>
    <message>
        <source>&amp;Pause</source>
        <translation>&amp;Pause</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>&amp;Resume</source>
        <translation>&amp;Fortsetzen</translation>
    </message>
    <message>
        <source>Resume</source>
        <translation>Fortsetzen</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>&amp;Abbrechen</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Save snapshot picture</source>
        <translation>Schnappschuss speichern</translation>
    </message>
    <message>
        <source>Stop &amp;after this file</source>
        <translation>Nach dieser Datei &amp;anhalten</translation>
    </message>
    <message>
        <source>Stop after this file</source>
        <translation>Nach dieser Datei anhalten</translation>
    </message>
    <message>
        <source>Finish the file being converted, then stop</source>
        <translation>Die laufende Datei fertig umwandeln, dann anhalten</translation>
    </message>
    <message>
        <source>Stop now</source>
        <translation>Sofort anhalten</translation>
    </message>
</context>
<context>
    <name>TfrmSettings</name>
    <message>
        <source>Settings</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>Output Format</source>
        <translation>Ausgabeformat</translation>
    </message>
    <message>
        <source>Resloution</source>
        <translation>Auflösung</translation>
    </message>
    <message>
        <source>Video BitRate (Kbps)</source>
        <translation>Video-Bitrate (Kbit/s)</translation>
    </message>
    <message>
        <source>Video Encoder</source>
        <translation>Video-Encoder</translation>
    </message>
    <message>
        <source>FrameRate (Fps)</source>
        <translation>Bildrate (Bilder/s)</translation>
    </message>
    <message>
        <source>SampleRate (Hz)</source>
        <translation>Abtastrate (Hz)</translation>
    </message>
    <message>
        <source>Channel</source>
        <translation>Kanäle</translation>
    </message>
    <message>
        <source>Audio Encoder</source>
        <translation>Audio-Encoder</translation>
    </message>
    <message>
        <source>Audio BitRate (Kbps)</source>
        <translation>Audio-Bitrate (Kbit/s)</translation>
    </message>
    <message>
        <source>Volume</source>
        <translation>Lautstärke</translation>
    </message>
    <message>
        <source>Rate control</source>
        <translation>Ratensteuerung</translation>
    </message>
    <message>
        <source>Quality</source>
        <translation>Qualität</translation>
    </message>
    <message>
        <source>Speed preset</source>
        <translation>Geschwindigkeitsvorgabe</translation>
    </message>
    <message>
        <source>Original: the source&apos;s own size, as it is shown (pixel shape and rotation applied), without black bars.
1080p and the like name the short side: a portrait video stays portrait.</source>
        <translation>Original: die eigene Größe der Quelle, wie sie angezeigt wird (Pixelform und Drehung angewandt), ohne schwarze Balken.
1080p und ähnliche nennen die kurze Seite: ein Hochformatvideo bleibt im Hochformat.</translation>
    </message>
    <message>
        <source>Original: the source&apos;s own frame rate; every picture passes unchanged.</source>
        <translation>Original: die eigene Bildrate der Quelle; jedes Bild wird unverändert übernommen.</translation>
    </message>
    <message>
        <source>Bit rate: the chosen video bit rate.
Constant quality: the same quality throughout, at the size the picture needs.</source>
        <translation>Bitrate: die gewählte Video-Bitrate.
Konstante Qualität: durchgehend dieselbe Qualität, bei der Größe, die das Bild braucht.</translation>
    </message>
    <message>
        <source>The encoder&apos;s quality scale: CRF for H.264, H.265, VP9 and AV1 (lower is better and larger), q for MPEG-4; the compression level for FLAC, the quality level for Vorbis.</source>
        <translation>Die Qualitätsskala des Encoders: CRF für H.264, H.265, VP9 und AV1 (niedriger ist besser und größer), q für MPEG-4; die Kompressionsstufe für FLAC, die Qualitätsstufe für Vorbis.</translation>
    </message>
    <message>
        <source>The encoder&apos;s speed: slower presets make smaller files at the same quality.</source>
        <translation>Die Geschwindigkeit des Encoders: langsamere Vorgaben ergeben bei gleicher Qualität kleinere Dateien.</translation>
    </message>
    <message>
        <source>Output &amp;Format:</source>
        <translation>Ausgabe&amp;format:</translation>
    </message>
    <message>
        <source>Video Options</source>
        <translation>Videooptionen</translation>
    </message>
    <message>
        <source>Re&amp;sloution:</source>
        <translation>A&amp;uflösung:</translation>
    </message>
    <message>
        <source>&amp;BitRate (Kbps):</source>
        <translation>&amp;Bitrate (Kbit/s):</translation>
    </message>
    <message>
        <source>&amp;Encoder:</source>
        <translation>&amp;Encoder:</translation>
    </message>
    <message>
        <source>Fr&amp;ameRate (Fps):</source>
        <translation>Bild&amp;rate (Bilder/s):</translation>
    </message>
    <message>
        <source>Quality Options</source>
        <translation>Qualitätsoptionen</translation>
    </message>
    <message>
        <source>Ra&amp;te control:</source>
        <translation>Ra&amp;tensteuerung:</translation>
    </message>
    <message>
        <source>&amp;Quality:</source>
        <translation>&amp;Qualität:</translation>
    </message>
    <message>
        <source>S&amp;peed preset:</source>
        <translation>&amp;Geschwindigkeitsvorgabe:</translation>
    </message>
    <message>
        <source>Audio Options</source>
        <translation>Audiooptionen</translation>
    </message>
    <message>
        <source>Sample&amp;Rate (Hz):</source>
        <translation>Ab&amp;tastrate (Hz):</translation>
    </message>
    <message>
        <source>C&amp;hannel:</source>
        <translation>&amp;Kanäle:</translation>
    </message>
    <message>
        <source>E&amp;ncoder:</source>
        <translation>E&amp;ncoder:</translation>
    </message>
    <message>
        <source>B&amp;itRate (Kbps):</source>
        <translation>B&amp;itrate (Kbit/s):</translation>
    </message>
    <message>
        <source>&amp;Volume:</source>
        <translation>&amp;Lautstärke:</translation>
    </message>
    <message>
        <source>&amp;Default</source>
        <translation>&amp;Standard</translation>
    </message>
    <message>
        <source>&amp;Ok</source>
        <translation>&amp;OK</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>&amp;Abbrechen</translation>
    </message>
    <message>
        <source>The settings could not be stored: %1</source>
        <translation>Die Einstellungen konnten nicht gespeichert werden: %1</translation>
    </message>
</context>
<context>
    <name>TfrmTracks</name>
    <message>
        <source>Tracks</source>
        <translation>Spuren</translation>
    </message>
    <message>
        <source>File Name</source>
        <translation>Dateiname</translation>
    </message>
    <message>
        <source>Audio tracks kept</source>
        <translation>Behaltene Audiospuren</translation>
    </message>
    <message>
        <source>Subtitle tracks kept</source>
        <translation>Behaltene Untertitelspuren</translation>
    </message>
    <message>
        <source>Subtitles burnt into the picture</source>
        <translation>In das Bild eingebrannte Untertitel</translation>
    </message>
    <message>
        <source>Apply to all checked rows (by language)</source>
        <translation>Auf alle markierten Zeilen anwenden (nach Sprache)</translation>
    </message>
    <message>
        <source>&amp;Audio tracks kept</source>
        <translation>Behaltene &amp;Audiospuren</translation>
    </message>
    <message>
        <source>&amp;Subtitle tracks kept</source>
        <translation>Behaltene &amp;Untertitelspuren</translation>
    </message>
    <message>
        <source>&amp;Burn into the picture:</source>
        <translation>In das Bild &amp;einbrennen:</translation>
    </message>
    <message>
        <source>A format that holds one audio track keeps the first one ticked.</source>
        <translation>Ein Format mit nur einer Audiospur behält die erste angehakte.</translation>
    </message>
    <message>
        <source>&amp;Ok</source>
        <translation>&amp;OK</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>&amp;Abbrechen</translation>
    </message>
    <message>
        <source>None</source>
        <translation>Keine</translation>
    </message>
</context>
<context>
    <name>TfrmTrim</name>
    <message>
        <source>Trim</source>
        <translation>Kürzen</translation>
    </message>
    <message>
        <source>Source Name:</source>
        <translation>Quellname:</translation>
    </message>
    <message>
        <source>Tiem:</source>
        <translation>Zeit:</translation>
    </message>
    <message>
        <source>Length:</source>
        <translation>Länge:</translation>
    </message>
    <message>
        <source>Set Start Time:</source>
        <translation>Startzeit festlegen:</translation>
    </message>
    <message>
        <source>Set End Time:</source>
        <translation>Endzeit festlegen:</translation>
    </message>
    <message>
        <source>Trim Length:</source>
        <translation>Gekürzte Länge:</translation>
    </message>
    <message>
        <source>Start at Preview &amp;Time</source>
        <translation>Bei Vorschau&amp;zeit beginnen</translation>
    </message>
    <message>
        <source>&amp;End at Preview Time</source>
        <translation>Bei Vorschauzeit &amp;enden</translation>
    </message>
    <message>
        <source>&amp;Reset</source>
        <translation>&amp;Zurücksetzen</translation>
    </message>
    <message>
        <source>&amp;Apply to all checked rows</source>
        <translation>Auf alle &amp;markierten Zeilen anwenden</translation>
    </message>
    <message>
        <source>(HH:MM:SS)</source>
        <translation>(HH:MM:SS)</translation>
    </message>
    <message>
        <source>Set &amp;Start Time:</source>
        <translation>&amp;Startzeit festlegen:</translation>
    </message>
    <message>
        <source>Set E&amp;nd Time:</source>
        <translation>E&amp;ndzeit festlegen:</translation>
    </message>
    <message>
        <source> Second</source>
        <translation> Sekunden</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Warnung</translation>
    </message>
    <message>
        <source>These checked files are shorter than the chosen part and were left unchanged:
</source>
        <translation>Diese markierten Dateien sind kürzer als der gewählte Teil und blieben unverändert:
</translation>
    </message>
</context>
<context>
    <name>TfrmWaterMark</name>
    <message>
        <source>X must &gt; 0 ,and &lt; video width</source>
        <translation>X muss &gt; 0 und &lt; Videobreite sein</translation>
    </message>
    <message>
        <source>Y must &gt; 0 ,and &lt; video height</source>
        <translation>Y muss &gt; 0 und &lt; Videohöhe sein</translation>
    </message>
    <message>
        <source>Choose a picture</source>
        <translation>Ein Bild wählen</translation>
    </message>
    <message>
        <source>Pictures (*.png *.PNG *.jpg *.JPG *.jpeg *.JPEG *.bmp *.BMP)</source>
        <translation>Bilder (*.png *.PNG *.jpg *.JPG *.jpeg *.JPEG *.bmp *.BMP)</translation>
    </message>
    <message>
        <source>Position</source>
        <translation>Position</translation>
    </message>
    <message>
        <source>Water Mark</source>
        <translation>Wasserzeichen</translation>
    </message>
    <message>
        <source>Source File:</source>
        <translation>Quelldatei:</translation>
    </message>
    <message>
        <source>Add &amp;Text:</source>
        <translation>&amp;Text hinzufügen:</translation>
    </message>
    <message>
        <source>Text</source>
        <translation>Text</translation>
    </message>
    <message>
        <source>Text position X</source>
        <translation>Textposition X</translation>
    </message>
    <message>
        <source>Text position Y</source>
        <translation>Textposition Y</translation>
    </message>
    <message>
        <source>Text &amp;Scrolling</source>
        <translation>Text &amp;rollen</translation>
    </message>
    <message>
        <source>Add text</source>
        <translation>Text hinzufügen</translation>
    </message>
    <message>
        <source>T&amp;ext:</source>
        <translation>T&amp;ext:</translation>
    </message>
    <message>
        <source>&amp;X:</source>
        <translation>&amp;X:</translation>
    </message>
    <message>
        <source>&amp;Y:</source>
        <translation>&amp;Y:</translation>
    </message>
    <message>
        <source>Add &amp;Image:</source>
        <translation>&amp;Bild hinzufügen:</translation>
    </message>
    <message>
        <source>Image</source>
        <translation>Bild</translation>
    </message>
    <message>
        <source>&amp;Brows</source>
        <translation>&amp;Durchsuchen</translation>
    </message>
    <message>
        <source>Image position X</source>
        <translation>Bildposition X</translation>
    </message>
    <message>
        <source>Image position Y</source>
        <translation>Bildposition Y</translation>
    </message>
    <message>
        <source>Image d&amp;ancing</source>
        <translation>Bild &amp;tanzt</translation>
    </message>
    <message>
        <source>Add image</source>
        <translation>Bild hinzufügen</translation>
    </message>
    <message>
        <source>I&amp;mage:</source>
        <translation>B&amp;ild:</translation>
    </message>
    <message>
        <source>X:</source>
        <translation>X:</translation>
    </message>
    <message>
        <source>Y:</source>
        <translation>Y:</translation>
    </message>
    <message>
        <source>Add &amp;Water Mark Image:</source>
        <translation>&amp;Wasserzeichenbild hinzufügen:</translation>
    </message>
    <message>
        <source>Water mark image</source>
        <translation>Wasserzeichenbild</translation>
    </message>
    <message>
        <source>B&amp;rows</source>
        <translation>Durch&amp;suchen</translation>
    </message>
    <message>
        <source>Add water mark image</source>
        <translation>Wasserzeichenbild hinzufügen</translation>
    </message>
    <message>
        <source>Ima&amp;ge:</source>
        <translation>Bil&amp;d:</translation>
    </message>
    <message>
        <source>A&amp;pply to all checked rows</source>
        <translation>Auf alle markierten Zeilen an&amp;wenden</translation>
    </message>
    <message>
        <source>&amp;Default</source>
        <translation>&amp;Standard</translation>
    </message>
    <message>
        <source>&amp;Ok</source>
        <translation>&amp;OK</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>&amp;Abbrechen</translation>
    </message>
    <message>
        <source>Please enter the text to add.</source>
        <translation>Bitte geben Sie den hinzuzufügenden Text ein.</translation>
    </message>
    <message>
        <source>Please choose the image to add.</source>
        <translation>Bitte wählen Sie das hinzuzufügende Bild.</translation>
    </message>
    <message>
        <source>The image &quot;%1&quot; does not exist or cannot be read.</source>
        <translation>Das Bild „%1“ existiert nicht oder kann nicht gelesen werden.</translation>
    </message>
    <message>
        <source>Please choose the water mark image.</source>
        <translation>Bitte wählen Sie das Wasserzeichenbild.</translation>
    </message>
    <message>
        <source>The water mark image &quot;%1&quot; does not exist or cannot be read.</source>
        <translation>Das Wasserzeichenbild „%1“ existiert nicht oder kann nicht gelesen werden.</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Warnung</translation>
    </message>
</context>
<context>
    <name>TrimRules</name>
    <message>
        <source>Incorrect start time!</source>
        <translation>Ungültige Startzeit!</translation>
    </message>
    <message>
        <source>The start time cannot equal to the end time!</source>
        <translation>Die Startzeit darf nicht gleich der Endzeit sein!</translation>
    </message>
    <message>
        <source>Incorrect end time!</source>
        <translation>Ungültige Endzeit!</translation>
    </message>
    <message>
        <source>The end time cannot equal to the start time!!</source>
        <translation>Die Endzeit darf nicht gleich der Startzeit sein!!</translation>
    </message>
</context>
</TS>
