// A small stand-in for the file manager: loads the plug-in library and calls
// its entry points the way the file manager does, following a script, and
// logs every call and every callback it receives as UTF-8 lines.
//
//   wfxhost PLUGIN SCRIPT
//
// Script lines (arguments separated by blanks, "double quotes" around
// arguments with blanks; lines starting with # are ignored):
//   initw | inita                 FsInitW / FsInit with logging callbacks
//   params [INI]                  FsSetDefaultParams
//   answer ok|cancel              answer to later OK/Cancel requests
//   abort-at N                    progress answers "abort" from N percent on
//   status start|end OP           FsStatusInfoW (OP as a number; statusa:
//                                 FsStatusInfo)
//   list PATH | lista PATH        a whole listing, Unicode or ANSI
//   listr PATH                    the whole tree below PATH (Unicode): an
//                                 "entry" line per item with its path
//                                 relative to PATH ("/" between names); it
//                                 goes into every item with the folder
//                                 attribute, after closing the listing it
//                                 came from; an empty folder (error 18) adds
//                                 nothing, any other failure below PATH a
//                                 "listr-failed" line; ends with "listr-end".
//                                 From a drive's root it lists the folder
//                                 "## Found by content" but does not enter
//                                 it (that would search the free space)
//   get REMOTE LOCAL FLAGS        FsGetFileW (geta: FsGetFile)
//   exec REMOTE VERB              FsExecuteFileW (execa: FsExecuteFile)
//   icon REMOTE FLAGS             FsExtractCustomIconW (icona:
//                                 FsExtractCustomIcon); logs the result and
//                                 the icon's size or "none"
//   rootname SIZE                 FsGetDefRootName with a buffer of SIZE bytes
//   findnext-null                 FsFindNextW with a null handle and record
//   null-calls                    every entry point with null pointers where
//                                 a careless host might pass them; one line
//                                 per call with its result
//   fields                        every content field: index, name, type,
//                                 units, field flags and sort order
//   view [SIZE] | viewa [SIZE]    the default view (Unicode or ANSI) into
//                                 buffers of SIZE characters
//   value PATH FIELD FLAGS        FsContentGetValueW (valuea:
//                                 FsContentGetValue): result and value
//   values FOLDER                 every field of every item of FOLDER, fast
//                                 ones first, the delayed ones on a thread
//                                 of their own while the folder is listed
//                                 again; one "fv" line per item and field
//   value-stop PATH FIELD         a value on a thread of its own, stopped at
//                                 once, then asked for again
//
// Commands that show the system's own view, so that a test can check its
// set-up before it blames the plug-in:
//   drives                        one "drive" line per letter that
//                                 GetLogicalDrives reports, with its
//                                 GetDriveTypeW
//   stat PATH                     a local file's attributes, size and times as
//                                 the system reports them
//                                 (GetFileInformationByHandle)
//   watch-settime                 from now on, every SetFileTime call of the
//                                 plug-in is logged ("settime" line: file,
//                                 creation, last-access and last-write time
//                                 as asked for, "null" for a time left
//                                 alone) before it is carried out; a file
//                                 system may keep fewer times than asked for
//   msgbox CAPTION TEXT           shows a message box of the host itself and
//                                 logs which button closed it (a check of
//                                 the dialog watcher below)
//   sleep MS                      pauses (a worker thread of the plug-in may
//                                 report meanwhile)
//   echo TEXT                     prints "echo" and TEXT: marks a section of
//                                 the log
//   touch PATH                    creates (or empties) a file: tells a test
//                                 script waiting outside that a point is
//                                 reached
//   wait-file PATH SECONDS        waits until PATH exists, at most SECONDS:
//                                 lets the test script change a volume while
//                                 the plug-in stays loaded
//   volume LETTER                 GetVolumeInformationW of LETTER:\ (label,
//                                 serial, file system) and the OEM name field
//                                 of the first sector read from \\.\LETTER:
//                                 (bytes outside printable ASCII as ".")
//   fileversion [PATH]            the version resource of PATH (default: the
//                                 loaded plug-in) as GetFileVersionInfoW
//                                 returns it: a "fileversion" line with the
//                                 file and product version numbers, then one
//                                 "version-text" line per string value of
//                                 the first language block
//
// Looking at a modal window that the next command shows (a properties sheet,
// a dialog box): the lines between "dialog" and "dialog-end" are steps that a
// watcher thread carries out while the next command runs; the command's own
// line is logged after the watcher has finished.
//   dialog CAPTION [SECONDS]      waits (default 20 s) for a visible top-level
//                                 window of this process captioned CAPTION;
//                                 "dialog-found" or "dialog-missing"
//   dialog-end                    ends the steps
// Steps (the "window" is the one found last, the "page" the selected page of
// a property sheet, or the window itself for a plain dialog box):
//   pages PREFIX                  every page of a property sheet in turn
//                                 (only the window for a dialog box): selects
//                                 it, logs its tab text ("page" line) and its
//                                 controls, and saves PREFIX-N.png (N from 0)
//   page N                        selects page N (from 0)
//   controls                      one "control" line per control of the
//                                 page: page number, id, class, text, state
//                                 (checked/unchecked for check boxes and
//                                 radio buttons, icon/no-icon for icon
//                                 statics, "-" else), visible/hidden (the
//                                 control's own style), enabled/disabled
//   shot FILE                     a PNG screenshot of the window
//   scroll ID CODE [TIMES]        WM_VSCROLL with request CODE (a number)
//                                 to control ID of the page, TIMES times;
//                                 "scroll" line with the scroll bar's
//                                 position and range afterwards
//   scroll ID end                 page-down requests until the position
//                                 stops changing
//   thumb ID POSITION|end         as when the thumb of control ID's vertical
//                                 scroll bar has been dragged there: the
//                                 bar's position is set, and the control is
//                                 sent SB_THUMBPOSITION with the low 16 bits
//                                 of it (the whole position is what the bar
//                                 reports); "scroll" line afterwards
//   press ok|cancel|ID|TEXT       presses the sheet's OK or Cancel button, or
//                                 the button with that id or text
//   wait CAPTION [SECONDS]        like "dialog": makes another window (one
//                                 that a pressed button opened) current
//   wait-closed [SECONDS]         waits until the window is gone
//   sleep MS                      pauses
//   click ID                      a mouse click at the start of control ID's
//                                 text (on a link control: its first link)
//   rows ID [COLUMNS]             one "row" line per row of list view ID:
//                                 row number, the texts of the first COLUMNS
//                                 columns (default 1), selected or "-"
//   select ID ROW                 a mouse click on row ROW of list view ID
//   windows                       one "window" line per visible top-level
//                                 window of this process: class, caption
//   focus                         the control that has the keyboard focus:
//                                 "focus" line with its id, class and text
//   key return|escape|tab|space   presses and releases the key, as typed on
//                                 the keyboard (to whichever window has the
//                                 focus)
//   fit                           measures every visible text of the page
//                                 in the control's own font, as the control
//                                 lays it out, against the room the control
//                                 has: labels and values (wrapped where the
//                                 control wraps: the height counts), check
//                                 boxes, radio buttons, buttons, group
//                                 boxes, links; for a list view, every
//                                 column against its title and all columns
//                                 against the list's width. One "clipped"
//                                 line per text that does not fit (page, id,
//                                 text, needed and given size in pixels),
//                                 one "cell-cut" line (page, column, text)
//                                 per cell of a list that ends in an
//                                 ellipsis, then "fit" with the page and the
//                                 number of texts measured
//   hover ID X Y                  moves the mouse to the point X, Y (client
//                                 coordinates) of control ID of the page
//   tip [MS]                      the text of the tooltip shown now, waiting
//                                 up to MS milliseconds (3000) for one to
//                                 show: "tip" line with it, or "-" for none
// A step that fails logs why, and the watcher then closes the window (Cancel)
// so that the command that showed it returns.
//
// This file reads the script; the commands live in plugin_commands.cpp and
// system_commands.cpp, the steps in dialog_watcher.cpp, screenshots in
// picture.cpp.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tools/wfxhost/dialog_watcher.h"
#include "tools/wfxhost/host.h"

using namespace wfxhost;

namespace {

// Script commands are looked up by their first word in the tables of the
// plug-in calls and of the system's own view.
void Run(Plugin& p, const Args& a) {
    for (const std::vector<Command>* table : {&PluginCommands(), &SystemCommands()}) {
        for (const Command& command : *table) {
            if (a[0] == command.name) {
                command.run(p, a);
                return;
            }
        }
    }
    Out("unknown-command\t" + a[0]);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: wfxhost PLUGIN SCRIPT\n");
        return 2;
    }
    MarkMainThread();
    Plugin plugin;
    plugin.module = LoadLibraryW(argv[1]);
    if (plugin.module == nullptr) {
        Out("load-failed\t" + std::to_string(GetLastError()));
        return 1;
    }
    FILE* script = _wfopen(argv[2], L"rb");
    if (script == nullptr) {
        Out("script-missing");
        return 2;
    }
    char line[4096];
    std::unique_ptr<Watcher> armed;  // watches the next command
    std::vector<Args> steps;
    std::vector<std::string> dialog;       // the open "dialog" line, if any
    while (fgets(line, sizeof(line), script) != nullptr) {
        std::string l(line);
        while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
        if (l.empty() || l[0] == '#') continue;
        std::vector<std::string> args = Split(l);
        if (args.empty()) continue;
        if (!dialog.empty()) {
            if (args[0] == "dialog-end") {
                armed = WatchDialog(Wide(dialog[1]), Number(dialog, 2, 20), steps);
                dialog.clear();
                steps.clear();
            } else {
                steps.push_back(args);
            }
            continue;
        }
        if (args[0] == "dialog") {
            dialog = args;
            if (dialog.size() < 2) dialog.push_back(std::string());
            continue;
        }
        if (armed) {
            HoldMainLines(true);
            armed->Start();
        }
        Run(plugin, args);
        if (armed) {
            armed->Join();
            armed.reset();
            HoldMainLines(false);
        }
    }
    fclose(script);
    FreeLibrary(plugin.module);
    Out("unloaded");
    return 0;
}
