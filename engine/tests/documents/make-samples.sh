#!/usr/bin/env bash
# Writes the document, archive and database samples of the detector tests into
# OUTDIR with the programs that make such files: the office suite in headless
# mode, Ghostscript, zip, 7z and sqlite3. Plain text, HTML and XML samples are
# written directly. Run once per build tree; it takes about a minute.
#
# usage: make-samples.sh OUTDIR
set -euo pipefail
out=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/qzr-samples.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
cd "$work"

# Source material: a few paragraphs, a table and a two-slide presentation.
{
    echo "Quarterly report of the recovery laboratory"
    for i in $(seq 1 40); do
        echo "Paragraph $i: the drive under test returned its sectors in order; the carving engine listed every document it met, and the reviewer checked each size against the original."
    done
} >report.txt
{
    echo "item,count,price"
    for i in $(seq 1 200); do echo "part-$i,$((i * 7 % 13)),$((i * 31 % 997)).50"; done
} >table.csv
cat >slides.fodp <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.presentation">
 <office:body><office:presentation>
  <draw:page draw:name="one"><draw:frame svg:x="2cm" svg:y="2cm" svg:width="20cm" svg:height="3cm">
   <draw:text-box><text:p>Recovered slides, first page</text:p></draw:text-box></draw:frame></draw:page>
  <draw:page draw:name="two"><draw:frame svg:x="2cm" svg:y="2cm" svg:width="20cm" svg:height="3cm">
   <draw:text-box><text:p>Second page with more words on it</text:p></draw:text-box></draw:frame></draw:page>
 </office:presentation></office:body>
</office:document>
XML

convert() { # convert FORMAT FILE...
    local format=$1
    shift
    soffice -env:UserInstallation="file://$work/profile" --headless --convert-to "$format" \
        --outdir "$work/conv" "$@" >/dev/null 2>&1
}
convert docx report.txt
convert doc report.txt
convert odt report.txt
convert rtf report.txt
convert pdf report.txt
convert xlsx table.csv
convert xls table.csv
convert ods table.csv
convert pptx slides.fodp
convert ppt slides.fodp
convert odp slides.fodp
for f in conv/*; do
    ext=${f##*.}
    cp "$f" "$out/sample.$ext"
done

gs -q -dBATCH -dNOPAUSE -sDEVICE=ps2write -sOutputFile="$out/sample.ps" "$out/sample.pdf"

# zip, 7z and sqlite3 add to a file that is there: a rerun starts afresh.
rm -f "$out/sample.zip" "$out/sample.jar" "$out/sample.7z" "$out/sample.db"
zip -q -X "$out/sample.zip" report.txt table.csv
mkdir -p jar/META-INF jar/org/example
printf 'Manifest-Version: 1.0\r\nCreated-By: the test set-up\r\n\r\n' >jar/META-INF/MANIFEST.MF
cp report.txt jar/org/example/Readme.txt
(cd jar && zip -q -X -r "$out/sample.jar" META-INF org)
7z a -bd -y "$out/sample.7z" report.txt table.csv >/dev/null

sqlite3 "$out/sample.db" <<'SQL'
CREATE TABLE part(id INTEGER PRIMARY KEY, name TEXT, price REAL);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)
INSERT INTO part(name, price) SELECT 'part-' || i, i * 1.25 FROM n;
SQL

{
    echo '<!DOCTYPE html>'
    echo '<html><head><title>Sample page</title></head><body>'
    sed 's/.*/<p>&<\/p>/' report.txt
    echo '</body></html>'
} >"$out/sample.html"
{
    echo '<?xml version="1.0" encoding="UTF-8"?>'
    echo '<inventory>'
    tail -n +2 table.csv | awk -F, '{ printf "  <part name=\"%s\" count=\"%s\" price=\"%s\"/>\n", $1, $2, $3 }'
    echo '</inventory>'
} >"$out/sample.xml"
{
    echo '#!/bin/bash'
    echo '# Lists the parts of the sample table.'
    for i in $(seq 1 30); do echo "echo \"part $i is listed in the quarterly report of the laboratory\""; done
} >"$out/sample.sh"
{
    echo '#include <stdio.h>'
    echo
    echo 'int main(void) {'
    for i in $(seq 1 30); do echo "    printf(\"line %d of the sample program\\n\", $i);"; done
    echo '    return 0;'
    echo '}'
} >"$out/sample.c"
{
    echo '<?xml version="1.0" encoding="UTF-8"?>'
    echo '<svg xmlns="http://www.w3.org/2000/svg" width="400" height="400">'
    for i in $(seq 1 20); do echo "  <circle cx=\"$((i * 17))\" cy=\"$((i * 13))\" r=\"$i\" fill=\"none\" stroke=\"black\"/>"; done
    echo '</svg>'
} >"$out/sample.svg"
touch "$out/stamp"
