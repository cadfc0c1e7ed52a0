#!/usr/bin/env bash
# The man page as its reader sees it: man renders it without a warning, it
# has every section a user looks for, and under OPTIONS every option that
# --help lists has an entry of its own with the description --help gives it
# (whatever options there are: the list is read from --help); it is dated
# by the release.
# Usage: man_page_test.sh ORBIT-MUSIC PAGE.1.gz
set -u
bin="$1"
page="$2"
# shellcheck source-path=SCRIPTDIR source=packaging_lib.sh
. "$(dirname "$0")/packaging_lib.sh"
need_tools 1 man-db man

LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" >"$work/page.txt" 2>"$work/man.err" ||
  fail "man -l failed: $(cat "$work/man.err")"
[ -s "$work/man.err" ] && fail "man warns about the page: $(cat "$work/man.err")"

for section in NAME SYNOPSIS DESCRIPTION OPTIONS KEYS "KEY SCRIPTS" "JOURNALS AND RENDERING" \
  "SOUND, TUNINGS, MIDI AND VIDEO" "OUTPUT FILES" "EXIT STATUS" SIGNALS ENVIRONMENT FILES EXAMPLES \
  "SEE ALSO"; do
  grep -qx "$section" "$work/page.txt" || fail "the page has no section $section"
done
# The page is dated by the release, the newest entry of the changelog, not
# by the day it was built.
changelog="$(dirname "$0")/../../packaging/changelog.Debian"
released="$(sed -n 's/^ -- .*>  //p' "$changelog" | head -n 1)"
want_date="$(LC_ALL=C date -u -d "$released" '+%B %-d, %Y' 2>/dev/null)" ||
  fail "the changelog's newest entry has no date: '$released'"
page_date="$(zcat "$page" | sed -n 's/^\.TH [^ ]* "[^"]*" "\([^"]*\)".*/\1/p')"
[ "$page_date" = "$want_date" ] || fail "the page is dated '$page_date', the release $released ('$want_date')"
# mandoc, where it is installed, finds nothing to warn about either (a date
# it cannot read, a macro man-db lets pass).
if command -v mandoc >/dev/null 2>&1; then
  lint="$(zcat "$page" | mandoc -Tlint -W warning 2>&1)" || true
  [ -z "$lint" ] || fail "mandoc warns about the page: $lint"
fi

# Every file the program reads heads an entry of its own under FILES (a
# missing .TP runs it into the entry before).
sed -n '/^FILES$/,/^[A-Z]/p' "$work/page.txt" >"$work/files.txt"
for path in /usr/share/orbit-music/tunings/ /usr/share/sounds/sf2/default-GM.sf2 \
  /usr/share/sounds/sf3/default-GM.sf3 /usr/lib/orbit-music/modules/; do
  grep -q "^       $path" "$work/files.txt" || fail "FILES has no entry $path"
done

# Both sides as "OPTION<TAB>description" lines, in ASCII with blanks folded,
# the page rendered wide enough that no description wraps.
"$bin" --help >"$work/help.txt" || fail "--help exited $?"
LC_ALL=C MANWIDTH=250 man -E ascii -l "$page" 2>/dev/null |
  sed -n '/^OPTIONS$/,/^[A-Z]/p' >"$work/options.txt"
/usr/bin/python3 - "$work/help.txt" "$work/options.txt" <<'PY' || failures=$((failures + 1))
import re, sys

def fold(text):
    return " ".join(text.split())

# --help: "  --option [ARG]  text", the text maybe on the next line and
# continued on lines indented further.
faults = []
help_entries, current = {}, None
for line in open(sys.argv[1]):
    line = line.rstrip("\n")
    option = re.match(r"^  (?:-\w, )?(--[a-z0-9][a-z0-9-]*)(.*)$", line)
    if option:
        current = option.group(1)
        parts = re.match(r"^((?: \S+)?)(?:  +(.*))?$", option.group(2))
        if not parts:
            faults.append(f"--help's line of {current} has no two blanks before its text: {line!r}")
            parts = re.match(r"^()(.*)$", option.group(2))
        help_entries[current] = (current + parts.group(1), parts.group(2) or "")
    elif current and re.match(r"^   +\S", line):
        tag, text = help_entries[current]
        help_entries[current] = (tag, text + " " + line.strip())
    else:
        current = None

# The page: an entry's tag is an indented line that starts with the option,
# its description the lines indented further below it; a tag narrower than
# that indent has the description's first line beside it.
lines = [line.rstrip("\n") for line in open(sys.argv[2])]
def depth(line):
    return len(line) - len(line.lstrip())
tags = [depth(l) for l in lines if l.lstrip().startswith("--")]
column = min((depth(l) for l in lines if l.strip() and tags and depth(l) > min(tags)), default=0)
page_entries, current = {}, None
for number, line in enumerate(lines):
    stripped = line.lstrip()
    if stripped.startswith("--") and depth(line) < column:
        tag, text = line[depth(line):].rstrip(), ""
        following = lines[number + 1] if number + 1 < len(lines) else ""
        beside = not (following.strip() and depth(following) >= column)
        if beside and len(line) > column and line[column - 1] == " ":
            tag, text = line[depth(line):column].rstrip(), line[column:]
        current = tag.split(" ")[0]
        page_entries[current] = (tag, text)
    elif current and stripped and depth(line) >= column:
        tag, text = page_entries[current]
        page_entries[current] = (tag, text + " " + stripped)
    else:
        current = None

if not help_entries:
    faults.append("--help lists no options")
for option, (tag, text) in help_entries.items():
    if not fold(text):
        faults.append(f"--help gives {option} no description")
    if option not in page_entries:
        faults.append(f"the page's OPTIONS have no entry {option}")
        continue
    page_tag, page_text = page_entries[option]
    if page_tag != tag:
        faults.append(f"the page's entry {option} is headed {page_tag!r}, --help's {tag!r}")
    if not fold(page_text):
        faults.append(f"the page's entry {option} has no description")
    elif fold(page_text) != fold(text):
        faults.append(f"the page describes {option} as {fold(page_text)!r}, "
                      f"--help as {fold(text)!r}")
for fault in faults:
    print("FAIL:", fault)
print(f"{len(help_entries)} options of --help, {len(page_entries)} entries under OPTIONS")
sys.exit(1 if faults else 0)
PY

finish "man page: every section and every option described" "man page"
