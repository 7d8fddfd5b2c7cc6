/*
 * Holds the command line's help, in German, and hands it out as QString. There are two sources:
 * one long text for the program as a whole, and a table with one text for each command, which
 * commandHelp searches by name. Both are constant UTF-8 literals converted at each call, so there
 * is no state and no order of calls to keep. The texts are plain prose that nothing here derives
 * from the commands' code, so a change in a command's behaviour has to be made here by hand as
 * well.
 */
#include "cli/helptext.h"

namespace {

// One single string: the compiler joins the adjacent literals, so each line needs its own \n, and
// a missing one would run two lines together. The columns are made with spaces: descriptions start
// after 35 characters in the list of commands and after 25 in the list of options, and
// continuation lines of an option are indented by the same 25. The baud rate 115200 and the return
// values 0, 1 and 2 are written out as words, so they must be kept in step with the program by
// hand.
const char* const overview =
    "Aufruf: zandrel [-p PORT]... [--baud N] BEFEHL [ANGABEN]\n"
    "        zandrel                öffnet das Fenster\n"
    "\n"
    "Mit einem Befehl läuft Zandrel ohne Fenster (auch über SSH und in CI): es erledigt die\n"
    "Arbeit und endet. Ein laufendes Programm auf dem Board wird zuerst unterbrochen.\n"
    "\n"
    "Befehle:\n"
    "  ports                            die seriellen Ports und was jeder ist\n"
    "  ls [:PFAD]                       listet einen Ordner des Boards\n"
    "  cp [-r] LOKAL... :ZIEL           lädt Dateien (mit -r auch Ordner) auf das Board\n"
    "  cp [-r] :QUELLE... LOKAL         lädt Dateien (mit -r auch Ordner) vom Board\n"
    "  rm [-r] :PFAD...                 löscht Dateien, mit -r auch Ordner mit Inhalt\n"
    "  mkdir :PFAD                      legt einen Ordner an\n"
    "  mv :ALT :NEU                     benennt um, nie über einen vorhandenen Namen\n"
    "  sync ORDNER [:ZIEL] [--delete]   spiegelt ORDNER auf das Board\n"
    "  run DATEI.py                     führt ein lokales Skript auf dem Board aus\n"
    "  install PAKET...                 installiert Pakete wie das Fenster \"Pakete...\"\n"
    "  reset                            startet das Board neu, wie \"Neustart\"\n"
    "  repl                             die Eingabeaufforderung des Boards; Strg+] beendet\n"
    "\n"
    "Optionen:\n"
    "  -p PORT, --port PORT   das Board: /dev/ttyACM0, COM3 oder ws://HOST:PORT (ein\n"
    "                         Netzwerk-Board, Passwort aus ZANDREL_WEBREPL_PASSWORD);\n"
    "                         mehrmals für mehrere Boards; -p all: jedes angeschlossene\n"
    "                         MicroPython-Board (nach den USB-Kennungen der Portliste)\n"
    "  --baud N               Baudrate (Standard 115200)\n"
    "  -h, --help             diese Hilfe; zandrel BEFEHL --help: die Hilfe zum Befehl\n"
    "\n"
    "Board-Pfade beginnen mit einem Doppelpunkt: :main.py, :lib/, : (der aktuelle Ordner des\n"
    "Boards). Pfade ohne Doppelpunkt sind lokal.\n"
    "\n"
    "Mehrere Boards: alle Befehle außer ports und repl laufen auf allen Boards gleichzeitig,\n"
    "jedes für sich; ein langsames oder fehlerhaftes Board hält kein anderes auf.\n"
    "\n"
    "Ausgabe: Auf die Standardausgabe kommt nur, was die Boards liefern (die Liste von ls, die\n"
    "Ausgabe von run). Meldungen, jede übertragene Datei und die Schlusszeilen gehen auf die\n"
    "Standardfehlerausgabe, dort auf einem Terminal auch ein Fortschrittsbalken je Board. Mit\n"
    "mehreren Boards beginnt jede Zeile mit dem Port in Klammern\n"
    "    [/dev/ttyACM0] hochgeladen: main.py\n"
    "und am Ende steht für jedes Board eine Zeile: [PORT] OK mit dem, was getan wurde, oder\n"
    "[PORT] FEHLER: Grund. Mit einem Board stehen die Zeilen ohne Klammern, und eine\n"
    "Schlusszeile kommt nur, wenn es etwas zu zählen gibt oder etwas fehlschlug.\n"
    "\n"
    "Rückgabewert: 0, wenn jedes Board es geschafft hat; 1, wenn eines scheiterte oder Strg+C\n"
    "kam; 2 bei einem falschen Aufruf.\n"
    "\n"
    "Beispiel für einen Klassenraum, das Projekt auf jedes angeschlossene Board:\n"
    "    zandrel -p all sync projekt/\n";

// Both pointers refer to string literals, which last as long as the program, so nothing has to be
// freed. The command is the bare word as typed, without options.
struct Help {
    const char* command;
    const char* text;
};

// The table has the same eleven commands as the list in the overview text, in the same order, but
// nothing ties the two together: a new command needs a line there and an entry here. An entry left
// out here makes commandHelp return an empty string for that command. The texts also describe
// output made elsewhere, for example the '/' after a folder and the tab before a file's size,
// which ListTask::start writes; a change to that format has to be repeated in the "ls" entry.
const Help helps[] = {
    {"ports",
     "Aufruf: zandrel ports\n"
     "\n"
     "Listet die seriellen Ports mit dem, was jeder ist, wie die Liste ▾ im Fenster:\n"
     "bekannte MicroPython-Boards zuerst (nach ihren USB-Kennungen), dann USB-UART-Chips,\n"
     "dann der Rest. Ein Port je Zeile auf der Standardausgabe.\n"},
    {"ls", "Aufruf: zandrel -p PORT ls [:PFAD]\n"
           "\n"
           "Listet den Ordner PFAD des Boards (ohne PFAD: seinen aktuellen Ordner), einen Eintrag\n"
           "je Zeile: Ordner zuerst, mit \"/\" am Ende, dann Dateien, nach einem Tabulator ihre\n"
           "Größe in Bytes. PFAD darf auch eine Datei sein.\n"
           "\n"
           "    zandrel -p /dev/ttyACM0 ls :lib\n"},
    {"cp", "Aufruf: zandrel -p PORT cp [-r] LOKAL... :ZIEL\n"
           "        zandrel -p PORT cp [-r] :QUELLE... LOKAL\n"
           "\n"
           "Kopiert Dateien auf das Board oder von ihm, mit -r auch Ordner mit allem darin, mit\n"
           "jeder Prüfung des Fensters: jede Datei unter einem vorläufigen Namen geschrieben,\n"
           "mit Größe und SHA-256 geprüft und erst dann umbenannt; gepackt, wo es sich lohnt;\n"
           "Dateien, die das Board schon genau so hat, bleiben unberührt. Ein Download schreibt\n"
           "jede lokale Datei ganz oder gar nicht.\n"
           "\n"
           "Ist ZIEL ein Ordner (\":\", \":lib/\" oder ein Ordner, den es auf dem Board gibt),\n"
           "kommen die Dateien mit ihren Namen hinein; sonst ist ZIEL der neue Name. Lokal\n"
           "genauso.\n"
           "\n"
           "    zandrel -p /dev/ttyACM0 cp main.py :\n"
           "    zandrel -p /dev/ttyACM0 cp -r lib :\n"
           "    zandrel -p /dev/ttyACM0 cp :messung.csv .\n"},
    {"rm", "Aufruf: zandrel -p PORT rm [-r] :PFAD...\n"
           "\n"
           "Löscht Dateien auf dem Board, mit -r auch Ordner mit allem darin.\n"},
    {"mkdir", "Aufruf: zandrel -p PORT mkdir :PFAD\n"
              "\n"
              "Legt einen Ordner auf dem Board an, wie \"Neuer Ordner...\".\n"},
    {"mv", "Aufruf: zandrel -p PORT mv :ALT :NEU\n"
           "\n"
           "Benennt eine Datei oder einen Ordner auf dem Board um, wie \"Umbenennen...\"; einen\n"
           "Namen, den es schon gibt, überschreibt es nie.\n"},
    {"sync", "Aufruf: zandrel -p PORT sync ORDNER [:ZIEL] [--delete]\n"
             "\n"
             "Spiegelt einmal, was ORDNER enthält, nach ZIEL auf dem Board (ohne ZIEL: in den\n"
             "aktuellen Ordner des Boards), wie der erste Durchgang von \"Ordner beobachten...\":\n"
             "unveränderte Dateien bleiben unberührt, Namen mit \".\" am Anfang und __pycache__\n"
             "bleiben zu Hause. Mit --delete wird auch gelöscht, was ZIEL enthält und ORDNER\n"
             "nicht (nie etwas außerhalb von ZIEL, und nie Namen, die der Spiegel übergeht).\n"
             "\n"
             "    zandrel -p all sync projekt/\n"},
    {"run", "Aufruf: zandrel -p PORT run DATEI.py\n"
            "\n"
            "Führt ein lokales Skript über den Einfügemodus des Boards aus, ohne es dort zu\n"
            "speichern. Seine Ausgabe kommt, wie sie kommt, auf die Standardausgabe (nicht das\n"
            "Echo der eingefügten Zeilen). Strg+C unterbricht das Skript auf dem Board. Der\n"
            "Rückgabewert ist 1, wenn die Ausgabe mit einem Traceback endet.\n"},
    {"install", "Aufruf: zandrel -p PORT install [--source] [--index URL] PAKET...\n"
                "\n"
                "Installiert Pakete wie das Fenster \"Pakete...\": aus dem Paketindex (logging,\n"
                "ssd1306@0.1.0), github:org/repo[/pfad][@ref], gitlab:..., oder eine Adresse.\n"
                "  --source      Quelltext statt .mpy\n"
                "  --index URL   ein anderer Paketindex (sonst ZANDREL_MIP_INDEX oder\n"
                "                https://micropython.org/pi/v2)\n"},
    {"reset", "Aufruf: zandrel -p PORT reset\n"
              "\n"
              "Startet das Board neu wie \"Neustart\": ein laufendes Programm wird unterbrochen,\n"
              "dann ein Soft-Reset; boot.py und main.py laufen danach von selbst.\n"},
    {"repl", "Aufruf: zandrel -p PORT repl\n"
             "\n"
             "Die Eingabeaufforderung des Boards im Terminal: jede Taste geht an das Board\n"
             "(auch Strg+C und Strg+D), seine Ausgabe kommt wie sie kommt. Strg+] beendet.\n"
             "Nur ein Port.\n"},
};

} // namespace

QString overviewHelp() {
    // The text has umlauts, which take two bytes each in UTF-8; read as Latin-1, every one of them
    // would show as two wrong characters. The result is a copy of its own, so the caller may
    // change it.
    return QString::fromUtf8(overview);
}

QString commandHelp(const QString& command) {
    // A plain search from the top that ends at the first match. The comparison is exact and minds
    // case: "ls" finds its text, "LS" and "ls " don't. The names are read as Latin-1, which is the
    // same as UTF-8 only for ASCII, so a command name in the table has to stay within ASCII to be
    // found.
    for (const Help& help : helps)
        if (command == QLatin1String(help.command))
            return QString::fromUtf8(help.text);
    // An unknown command gives a null string, for which isEmpty() is true. No text in the table is
    // empty, so the caller can tell "no such command" from a help text by that alone.
    return QString();
}
