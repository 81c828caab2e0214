#!/usr/bin/env bash
# The completion as bash runs it, case by case: the line is split into COMP_WORDS at the word
# breaks as bash splits it, the function is called, and COMPREPLY (what bash puts in place of
# the part of the word after its last word break) must hold exactly the candidates expected.
# File names are completed in a folder of their own.
# Arguments: the kovsl47-cli to run (its folder goes first on PATH) and the completion script.
set -uo pipefail
cli=$1 script=$2

if [[ ! -f /usr/share/bash-completion/bash_completion ]]; then
  echo "bash-completion is not installed (scripts/install-dependencies.sh installs it)"
  exit 1
fi
PATH="$(cd "$(dirname "$cli")" && pwd):$PATH"
# shellcheck source=/dev/null
source /usr/share/bash-completion/bash_completion
# shellcheck source=/dev/null
source "$script"

folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
cd "$folder" || exit 1
mkdir keys logs
touch fleet.json profile.json notes.txt pw.txt keys/wifi.txt logs/old.log

# Outside a completion compopt only fails; here it records whether a space would follow.
nospace=no
compopt() {
  [[ " $* " == *" -o nospace "* ]] && nospace=yes
  return 0
}

# Whether a character breaks words.
kind() {
  local breaks=${COMP_WORDBREAKS//[\"\' $'\t\n']/}
  if [[ $breaks == *"$1"* ]]; then echo break; else echo word; fi
}

# The words of the line as bash makes them: split at blanks, and around every run of word
# break characters.
split_line() {
  local line=$1 token part char
  COMP_WORDS=()
  read -ra tokens <<<"$line"
  [[ $line == *' ' ]] && tokens+=("")
  for token in "${tokens[@]}"; do
    if [[ -z $token ]]; then
      COMP_WORDS+=("")
      continue
    fi
    part=""
    while [[ -n $token ]]; do
      char=${token:0:1}
      token=${token:1}
      if [[ -n $part && $(kind "$char") != $(kind "${part: -1}") ]]; then
        COMP_WORDS+=("$part")
        part=""
      fi
      part+=$char
    done
    COMP_WORDS+=("$part")
  done
}

passed=0 failed=0
# check LINE EXPECTED [nospace]: LINE ends where the cursor stands; EXPECTED is the candidates
# in any order, separated by blanks.
check() {
  local line=$1 expected=$2 space=${3:-space}
  split_line "$line"
  COMP_LINE=$line
  COMP_POINT=${#line}
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  nospace=no
  local previous=""
  ((COMP_CWORD > 0)) && previous=${COMP_WORDS[COMP_CWORD - 1]}
  _kovsl47_cli kovsl47-cli "${COMP_WORDS[COMP_CWORD]}" "$previous"
  local got wanted
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ')
  wanted=$(tr ' ' '\n' <<<"$expected" | sed '/^$/d' | sort | tr '\n' ' ')
  if ((${#COMPREPLY[@]} == 0)); then got=""; fi
  local want_nospace=no
  [[ $space == nospace ]] && want_nospace=yes
  if [[ $got == "$wanted" && ($nospace == "$want_nospace" || ${#COMPREPLY[@]} == 0) ]]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL: '$line' (COMP_WORDBREAKS '$COMP_WORDBREAKS')"
    echo "  expected: [$wanted] $want_nospace"
    echo "  got:      [$got] $nospace"
  fi
}

COMP_WORDBREAKS=$' \t\n"\'><=;|&(:'

# Values after "=" take the place of what follows the "=", never the whole word again.
check 'kovsl47-cli set 127.0.0.2 baud=' '2400 4800 9600 19200 38400 57600 115200 230400 460800 921600'
check 'kovsl47-cli set 127.0.0.2 parity=e' 'even'
check 'kovsl47-cli set 02:4b:4f:00:10:a1 flow=' 'none hardware'
check 'kovsl47-cli set 127.0.0.2 dhcp=' 'off on'
check 'kovsl47-cli set 127.0.0.2 lease=' '1 2 3 6 12 24'
check 'kovsl47-cli join 127.0.0.2 --ssid Office auth=w' 'wep wpa'
check 'kovsl47-cli set 127.0.0.2 timer=' ''
check 'kovsl47-cli set 127.0.0.2 ip=' ''
# Keys: those of the command, each once, and none where the adapter stands.
check 'kovsl47-cli set 127.0.0.2 parity=even pa' 'password=' nospace
check 'kovsl47-cli join 02:4b:4f:00:10:a1 ' 'baud= parity= flow= auth=' nospace
check 'kovsl47-cli set ' ''
check 'kovsl47-cli set --log audit.log ' ''
check 'kovsl47-cli show 127.0.0.2 ' ''
# Secrets: "@" and "-", then a file after "@".
check 'kovsl47-cli set 127.0.0.2 password=' '@ -' nospace
check 'kovsl47-cli set 127.0.0.2 password=@' '@fleet.json @keys/ @logs/ @notes.txt @profile.json @pw.txt' nospace
check 'kovsl47-cli set 127.0.0.2 password=@p' '@profile.json @pw.txt'
check 'kovsl47-cli set 127.0.0.2 key=@ke' '@keys/' nospace
check 'kovsl47-cli set 127.0.0.2 key=@keys/' '@keys/wifi.txt'
check 'kovsl47-cli join 127.0.0.2 --key @k' '@keys/' nospace
check 'kovsl47-cli join 127.0.0.2 --key ' '@ -' nospace
# Files after the options that take one, apart or after "=".
check 'kovsl47-cli set --log ' 'fleet.json keys logs notes.txt profile.json pw.txt'
check 'kovsl47-cli set 127.0.0.2 --log l' 'logs'
check 'kovsl47-cli export 127.0.0.2 -o n' 'notes.txt'
check 'kovsl47-cli export 127.0.0.2 --output=n' 'notes.txt'
check 'kovsl47-cli diff --password-file=p' 'profile.json pw.txt'
# Profiles: JSON files and folders first; nothing, not "--", where only adapters fit.
check 'kovsl47-cli apply ' 'fleet.json keys logs profile.json'
check 'kovsl47-cli diff f' 'fleet.json'
check 'kovsl47-cli apply fleet.json ' ''
# The commands after help.
check 'kovsl47-cli help s' 'show set'
# Global options may stand before the command; the value of one is no command.
check 'kovsl47-cli --password-file pw.txt l' 'list locate'
check 'kovsl47-cli --json --log ' 'fleet.json keys logs notes.txt profile.json pw.txt'
check 'kovsl47-cli --json s' 'show set'
check 'kovsl47-cli list --f' '--for'

# Without "=" among the word breaks bash replaces the whole word.
COMP_WORDBREAKS=$' \t\n"\'><;|&(:'
check 'kovsl47-cli set 127.0.0.2 parity=' 'parity=none parity=even parity=odd'
check 'kovsl47-cli set 02:4b:4f:00:10:a1 baud=9' 'baud=9600 baud=921600'

echo "$passed passed, $failed failed"
((failed == 0))
