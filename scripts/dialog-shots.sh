#!/usr/bin/env bash
# Takes pictures of the real file dialogs under Xvfb (through screenshot.sh) into docs/:
# dialog-add-file.png (its filter list open), dialog-add-file-all-files.png, dialog-load-list.png
# and dialog-save-list.png. The dialogs open on sample files: "Add file" in a home folder of its
# own, the list dialogs in the program's folder.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
docs="$root/docs"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
touch "$home"/{song.mp3,LOUD.MP3,mixed.Wav,quiet.wav,notes.txt,README}
export HOME=$home KELVATON_SHOT_SCREEN=1024x700x24

# Run inside screenshot.sh's actions: press the button at window point ($1, $2), wait for the dialog
# it opens and make it the window to take.
open_dialog='
press() {
  xdotool mousemove --window "$win" "$1" "$2" click 1
  local w dlg=""
  for _ in $(seq 100); do
    for w in $(xdotool search --onlyvisible --classname kelvaton); do [[ $w != "$win" ]] && dlg=$w; done
    [[ -n $dlg ]] && break
    sleep 0.1
  done
  win=$dlg
  sleep 1 # the folder is listed in the background
}
touch "$work"/{Rock.lst,party.LST,notes.txt,README}
'
# The filter list drops below the dialog: take the screen, then cut the dialog and the list out.
bash "$root/scripts/screenshot.sh" "$docs/dialog-add-file.png" "" "$open_dialog"'
press 37 16
xdotool mousemove --window "$win" 310 388 click 1
sleep 1
win=$(xwininfo -root | awk "/Window id/ {print \$4}")'
convert "$docs/dialog-add-file.png" -crop 624x440+0+0 +repage "$docs/dialog-add-file.png"
bash "$root/scripts/screenshot.sh" "$docs/dialog-add-file-all-files.png" "" "$open_dialog"'
press 37 16
xdotool mousemove --window "$win" 310 388 click 1
sleep 1
xdotool mousemove 120 411 click 1
sleep 1'
bash "$root/scripts/screenshot.sh" "$docs/dialog-load-list.png" "" "$open_dialog"'press 293 16'
bash "$root/scripts/screenshot.sh" "$docs/dialog-save-list.png" "" "$open_dialog"'press 357 16'
