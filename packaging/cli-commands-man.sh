#!/bin/sh
# Writes help2man's include file for lora-uart-cli: every command's own --help as a section.
# usage: cli-commands-man.sh PROGRAM OUTPUT
set -eu
program="$1"
out="$2"
{
  echo "[COMMANDS]"
  for command in $("$program" --help | sed -n 's/^  \([a-z][a-z-]*\)  .*/\1/p'); do
    echo ".SS $command"
    echo ".nf"
    # roff: backslashes written as \e, a line's leading dot or quote kept as text
    "$program" "$command" --help | sed -e 's/\\/\\e/g' -e "s/^\([.']\)/\\\\\&\1/"
    echo ".fi"
  done
} > "$out"
