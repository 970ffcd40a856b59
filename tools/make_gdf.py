#!/usr/bin/env python3
"""Writes the Game Definition File resources from launcher/GameDefinition.json:
the XML (UTF-16 little-endian with a byte-order mark, CR LF line ends) and the 256 by 256 PNG
thumbnail (8-bit RGB, not interlaced)."""
import json
import struct
import sys
import zlib

GDF = """<?xml version="1.0" encoding="utf-16"?>
<GameDefinitionFile xmlns:baseTypes="urn:schemas-microsoft-com:GamesExplorerBaseTypes.v1" xmlns="urn:schemas-microsoft-com:GameDescription.v1">
  <GameDefinition gameID="{gameID}">
    <Name>Kelvarn 2: {subtitle}</Name>
    <Description></Description>
    <ReleaseDate>{releaseDate}</ReleaseDate>
    <Genres>
      <Genre>Strategy</Genre>
    </Genres>
    <Ratings>
      <Rating ratingSystemID="{{36798944-B235-48ac-BF21-E25671F597EE}}" ratingID="{{CEC5DB5A-B4C9-4809-96C6-39CE715E4790}}" />
    </Ratings>
    <Version>
      <VersionFile path="Kelvarn2.exe" />
    </Version>
    <SavedGames baseKnownFolderID="{{fdd39ad0-238f-46af-adb4-6c85480369c7}}" path="kelvarn2" />
    <WindowsSystemPerformanceRating minimum="4.0" recommended="5.0" />
    <Developers>
      <Developer URI="{developerURI}">{developer}</Developer>
    </Developers>
    <Publishers>
      <Publisher URI="{publisherURI}">{publisher}</Publisher>
    </Publishers>
    <GameExecutables>
      <GameExecutable path="Kelvarn2.exe" />
    </GameExecutables>
  </GameDefinition>
</GameDefinitionFile>
"""


def escape(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace('"', "&quot;")


def gdf_xml(settings):
    text = GDF.format(
        gameID=escape(settings["gameID"]), subtitle=escape(settings["subtitle"]),
        releaseDate=escape(settings["releaseDate"]),
        developer=escape(settings["developer"]["name"]),
        developerURI=escape(settings["developer"]["uri"]),
        publisher=escape(settings["publisher"]["name"]),
        publisherURI=escape(settings["publisher"]["uri"]))
    return b"\xff\xfe" + text.replace("\n", "\r\n").encode("utf-16-le")


def thumbnail(colours, size=256):
    """A crown over a horizon: sky above, land below."""
    sky, land, crown = (bytes(colours[k]) for k in ("sky", "land", "crown"))
    rows = []
    for y in range(size):
        row = bytearray()
        for x in range(size):
            u, v = x / size, y / size
            band = 0.30 <= v <= 0.50 and 0.25 <= u <= 0.75
            spikes = 0.18 <= v < 0.30 and any(abs(u - c) < 0.045 * (v - 0.18) / 0.12
                                               for c in (0.30, 0.50, 0.70))
            row += crown if band or spikes else (sky if v < 0.62 else land)
        rows.append(b"\0" + bytes(row))  # filter type 0 for every row

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0)  # 8-bit RGB, not interlaced
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b""))


def main(settings_path, xml_path, png_path):
    with open(settings_path, encoding="utf-8") as f:
        settings = json.load(f)
    with open(xml_path, "wb") as f:
        f.write(gdf_xml(settings))
    with open(png_path, "wb") as f:
        f.write(thumbnail(settings["thumbnail"]))


if __name__ == "__main__":
    main(*sys.argv[1:4])
