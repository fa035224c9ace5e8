#!/usr/bin/env bash
# Cross-builds the project for Windows (MinGW, static Qt from scripts/windows/build-qt.sh) and
# runs it under Wine:
#   - the test programs, their serial tests on COM ports that Wine maps to Linux
#     pseudo-terminal pairs (socat), the window tests offscreen;
#   - a smoke run of lora-uart-tester.exe with the Windows platform plugin on a virtual X
#     server, then a packet test through the simulator in the window, whose picture goes to
#     docs/windows.png (with --screenshot);
#   - the portable zip (CPack), into build-windows/.
# Everything Wine writes stays in a private prefix under build-windows/.
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT="$PWD"
SCREENSHOT=0
[ "${1:-}" = "--screenshot" ] && SCREENSHOT=1

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
source scripts/windows/common.sh
install_missing cmake g++-mingw-w64-x86-64-posix wine wine64 socat xvfb xauth x11-apps netpbm fonts-noto-cjk \
  googletest qt6-l10n-tools qt6-translations-l10n zip unzip x11-utils python3

bash scripts/windows/build-qt.sh

start=$SECONDS
cmake --preset windows-mingw >/dev/null
cmake --build --preset windows-mingw
echo "cross build: $((SECONDS - start)) s"
BUILD="$ROOT/build-windows"
for exe in "$BUILD/lora-uart-tester.exe" "$BUILD/lora-uart-cli.exe"; do
  # nothing beside the program but what Windows itself provides
  dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
  for dll in $dlls; do
    case "$dll" in
      libgcc*|libstdc++*|libwinpthread*|qt6*|lib*.dll) echo "$exe needs $dll"; exit 1 ;;
    esac
  done
done
# each carries its icon, its version and its manifest (UTF-8 code page, common controls 6)
for exe in "$BUILD/lora-uart-tester.exe" "$BUILD/lora-uart-cli.exe"; do
  resources=$(x86_64-w64-mingw32-windres -J coff -i "$exe" -O rc 2>/dev/null)
  for want in "Type: group icon" "VALUE \"ProductVersion\", \"$(sed -n 's/^project(lora_uart_tester VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)\"" \
              "RT_MANIFEST"; do
    if ! grep -qF "$want" <<<"$resources"; then echo "$exe: no $want among its resources"; exit 1; fi
  done
  # read whole before searching: with pipefail, a grep -q that stops early fails the pipe
  # (strings gets SIGPIPE) however the manifest reads
  if ! grep -q '<activeCodePage[^>]*>UTF-8</activeCodePage>' <<<"$(strings "$exe")"; then
    echo "$exe: its manifest does not ask for the UTF-8 code page"; exit 1
  fi
done
echo "resources: icon, version information and manifest in both programs"

# four COM port pairs on pseudo-terminals: a test may hold several at once
wine_com_pairs "$BUILD" 4
export LORA_TEST_COM_PAIRS="$COM_PAIRS"

failed=0
total_start=$SECONDS
for t in core_tests serial_lib_tests gui_tests cli_tests; do
  exe="$BUILD/$t.exe"
  if [ ! -f "$exe" ]; then echo "$exe was not built"; failed=1; continue; fi
  echo "== $t (Wine)"
  status=0
  (cd "$BUILD" && timeout 1800 wine "$exe" --gtest_brief=1 2>&1 | tr -d '\r') || status=$?
  if [ "$status" = 124 ]; then
    echo "$t did not finish within 30 minutes and was stopped"
  fi
  [ "$status" = 0 ] || failed=1
done
echo "tests under Wine: $((SECONDS - total_start)) s"

# the window with the Windows platform plugin on a virtual X server: it must start, draw itself
# and still be running when the picture is taken
shot="$BUILD/window.xwd"
rm -f "$shot"
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  wine "$0" --lang zh_TW & pid=$!
  sleep 12
  alive=1; kill -0 $pid 2>/dev/null || alive=0
  xwd -root -silent > "$1"
  kill $pid 2>/dev/null; wineserver -k
  [ $alive = 1 ]' "$BUILD/lora-uart-tester.exe" "$shot" || { echo "window smoke: the program was not running after 12 s"; failed=1; }
if [ -s "$shot" ]; then
  xwdtopnm "$shot" 2>/dev/null | pnmtopng > "$BUILD/window.png"
  colours=$(xwdtopnm "$shot" 2>/dev/null | ppmhist -noheader | wc -l)
  if [ "$colours" -lt 8 ]; then
    echo "window smoke: the screen shows $colours colours, no window"
    failed=1
  else
    echo "window smoke: running, $colours colours on screen ($BUILD/window.png)"
  fi
else
  echo "window smoke: no screenshot"
  failed=1
fi

# a packet test through the simulator in the window, as a user runs it: the simulator joins the
# far ends of two COM port pairs, the window opens their near ends (docs/windows.png with
# --screenshot)
IFS=, read -r pair_a pair_b _ <<<"$COM_PAIRS"
rm -rf "$BUILD/shots"
if (cd "$BUILD" && xvfb-run -a -s "-screen 0 1280x1024x24" timeout 120 \
      wine lora-uart-screenshots.exe -platform windows:fontengine=freetype shots --ports "$pair_a" "$pair_b" 2>&1 | tr -d '\r'); then
  if [ "$SCREENSHOT" = 1 ]; then
    cp "$BUILD/shots/windows.png" "$ROOT/docs/windows.png"
    echo "wrote docs/windows.png"
  fi
else
  echo "window packet test: failed"
  failed=1
fi
wineserver -k 2>/dev/null || true

(cd "$BUILD" && cpack -G ZIP >/dev/null && ls -l ./*.zip | awk '{print "zip: " $5 " bytes " $9}')
# what a user unpacks: both programs, the README for Windows, both guides, the licences
zip_file=$(ls -t "$BUILD"/lora-uart-tester-*-windows-x86_64.zip | head -n 1)
listing=$(unzip -Z1 "$zip_file")
echo "$listing" | sed 's/^/  /'
version=$(sed -n 's/^project(lora_uart_tester VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
source_zip="lora-uart-tester-$version-source.zip"
for want in lora-uart-tester.exe lora-uart-cli.exe README.txt user-guide.html user-guide.en.html LICENSE \
            licenses/qtbase-6.4.2.txt licenses/qtserialport-6.4.2.txt licenses/qtcharts-6.4.2.txt \
            licenses/mingw-w64-runtime.txt "$source_zip"; do
  if ! grep -q "/$want\$" <<<"$listing"; then echo "the zip has no $want"; failed=1; fi
done

# the zip as a user unpacks it
unpacked="$BUILD/zip-check"
rm -rf "$unpacked" && mkdir -p "$unpacked"
unzip -q "$zip_file" -d "$unpacked"
folder=$(find "$unpacked" -mindepth 1 -maxdepth 1 -type d | head -n 1)
# the texts a user opens in Notepad: Windows line ends throughout
for text in "$folder/README.txt" "$folder/LICENSE" "$folder"/licenses/*.txt; do
  lf_only=$(LC_ALL=C grep -c -v $'\r$' "$text" || true)
  if [ "$lf_only" != 0 ]; then echo "zip: ${text#"$folder/"} has $lf_only lines without CRLF"; failed=1; fi
done
# the corresponding source: named in README.txt, and a tree that builds (its CMakeLists.txt and
# the script that builds the static Qt)
grep -qF "$source_zip" "$folder/README.txt" || { echo "zip: README.txt does not name $source_zip"; failed=1; }
if [ -f "$folder/$source_zip" ]; then
  mkdir -p "$unpacked/source"
  unzip -q "$folder/$source_zip" -d "$unpacked/source"
  tree="$unpacked/source/lora-uart-tester-$version-source"
  if grep -q '^project(lora_uart_tester ' "$tree/CMakeLists.txt" 2>/dev/null && [ -f "$tree/scripts/windows/build-qt.sh" ] &&
     [ -f "$tree/src/gui/app.cpp" ]; then
    echo "zip: $source_zip unpacks to a source tree ($(find "$tree" -type f | wc -l) files)"
  else
    echo "zip: $source_zip does not unpack to the project's source tree (lora-uart-tester-$version-source/CMakeLists.txt)"
    failed=1
  fi
fi
# a path the command line shows is in Windows' own separators, even where the user typed
# forward slashes: a file sent between the built-in pair from the unpacked zip
sep_dir=$(mktemp -d)
printf 'separators\n' > "$sep_dir/note.txt"
sep_json=$(timeout 120 wine "$folder/lora-uart-cli.exe" --lang en send-file --tx "LoRa simulator (built-in) A" \
             --rx "LoRa simulator (built-in) B" "Z:$sep_dir/note.txt" --save-dir "Z:$sep_dir/in" --interval 60 --json \
             2>/dev/null | tr -d '\r' || true)
wineserver -k 2>/dev/null || true
if saved=$(python3 -c 'import json, sys; print(json.loads(sys.argv[1])["path"])' "$sep_json" 2>/dev/null) &&
   [ -n "$saved" ] && [[ "$saved" != */* ]] && [[ "$saved" == *'\recv_note.txt' ]]; then
  echo "native separators: $saved"
else
  echo "native separators: the saved path is not in Windows' separators: ${saved:-$sep_json}"
  failed=1
fi
rm -rf "$sep_dir"

# the window started from the unpacked zip shows the program's icon in its title bar, the
# taskbar and Alt+Tab: Wine hands the icon the program sets to X as _NET_WM_ICON
icon_props="$BUILD/window-icon.txt"
rm -f "$icon_props"
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  wine "$0" --lang en & pid=$!
  for _ in $(seq 40); do
    sleep 1
    window=$(xwininfo -root -tree 2>/dev/null | sed -n "s/^ *\(0x[0-9a-f]*\) \"LoRa UART Link Tester.*/\1/p" | head -n 1)
    [ -n "$window" ] && break
  done
  sleep 2
  [ -n "$window" ] && xprop -id "$window" -notype -f _NET_WM_ICON 32c _NET_WM_ICON > "$1"
  kill $pid 2>/dev/null; wineserver -k' "$folder/lora-uart-tester.exe" "$icon_props" || true
if [ -s "$icon_props" ]; then
  python3 scripts/windows/window-icon.py "$icon_props" packaging/windows/lora-uart-tester.ico | sed 's/^/window icon: /' ||
    failed=1
else
  echo "window icon: no window of lora-uart-tester.exe from the zip appeared within 40 s"
  failed=1
fi
# the command line in a console of its own (as double-clicked) keeps it open until a key is
# pressed; from a shell or a pipe it never waits (every run above)
held=$(xvfb-run -a -s "-screen 0 800x600x24" bash -c '
  wineconsole "$0" --version & pid=$!
  sleep 8
  kill -0 $pid 2>/dev/null || { echo "ended without waiting for a key"; wineserver -k; exit; }
  for _ in $(seq 30); do
    python3 "$1"
    sleep 1
    kill -0 $pid 2>/dev/null || { echo "waited for a key"; wineserver -k; exit; }
  done
  echo "still open 30 s after the first key"; wineserver -k' "$folder/lora-uart-cli.exe" "$ROOT/scripts/windows/press-key.py" 2>/dev/null | tail -n 1)
echo "own console: $held"
[ "$held" = "waited for a key" ] || failed=1
exit $failed
