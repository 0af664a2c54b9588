#!/bin/sh
# Stands in for glimpser INPUT KIND with the answer FAKE_MODE names; counts
# its runs in FAKE_RUNS. A picture is FAKE_PICTURE copied beside INPUT.
echo "$2" >> "$FAKE_RUNS"
folder=$(dirname "$1")
copy() {
    out=$(mktemp "$folder/XXXXXX.png") && cp "$FAKE_PICTURE" "$out"
}
case "$FAKE_MODE" in
picture) copy && printf %s "$out" ;;
unavailable) printf PREVIEW_UNAVAILABLE ;;
crash) copy && printf %s "$out" && kill -SEGV $$ ;;
hang) exec sleep 60 ;;
failure) copy && printf %s "$out" && exit 2 ;;
outside) printf %s "$FAKE_PICTURE" ;;
link) ln -s "$FAKE_PICTURE" "$folder/link.png" && printf %s "$folder/link.png" ;;
line) copy && printf '%s\n' "$out" ;;
relative) copy && printf %s "$(basename "$out")" ;;
dotdot) copy && printf %s "$folder/../$(basename "$folder")/$(basename "$out")" ;;
esac
