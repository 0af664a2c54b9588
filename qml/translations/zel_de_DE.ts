<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>home</name>
    <message>
        <source>TEST A
DEVICE</source>
        <translation>GERÄT
TESTEN</translation>
    </message>
    <message>
        <source>RECOVER
LOST FILES</source>
        <translation>VERLORENE
DATEIEN
RETTEN</translation>
    </message>
    <message>
        <source>ERASE
DATA</source>
        <translation>DATEN
LÖSCHEN</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>Settings</source>
        <translation>Einstellungen</translation>
    </message>
</context>
<context>
    <name>settings</name>
    <message>
        <source>Language</source>
        <translation>Sprache</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Hilfe</translation>
    </message>
    <message>
        <source>About</source>
        <translation>Über</translation>
    </message>
</context>
</TS>
