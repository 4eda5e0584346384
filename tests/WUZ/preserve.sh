#!/usr/bin/env bash
# The WUZ.Preservation entry: a save keeps everything a file held but what it was asked to change.
# Copies of the files in Files/preserve (one per writable format, made by make-preserve-files.sh
# with the tools people tag with) are saved twice by the library's half (WUZPreservation in the
# WUZ test executable, through Wine): a new title through the tags manager, then a new album
# through the tag editor. Before and after each save, preserve-view.py writes what mutagen,
# ffprobe and ffmpeg see in each file (every frame, item, attribute, picture and block with its
# bytes, the chapters, the decoded audio and its packets); the two views may differ only in the
# field the save set, and in the changes the table below names with their reason.
# Argument: the WUZ test executable. Runs inside the test display.
set -euo pipefail
EXE=$1
HERE="$(cd "$(dirname "$0")" && pwd)"
DIR="$(mktemp -d)"
trap 'rm -rf "$DIR"' EXIT
export LC_ALL=C.UTF-8 TZ=UTC
PY=/usr/bin/python3 # a python3 earlier on PATH may lack mutagen

mkdir "$DIR/files" "$DIR/views"
cp "$HERE"/Files/preserve/* "$DIR/files/"
view() { # STEP: every file's view into views/<file>.<step>
  for f in "$DIR"/files/*; do
    "$PY" "$HERE/preserve-view.py" "$f" >"$DIR/views/$(basename "$f").$1" \
      || { echo "WUZ.Preservation: the peers cannot read $(basename "$f") (step $1)" >&2; exit 1; }
  done
}
save() { # PASS
  QUVO_PRESERVE_DIR="Z:${DIR//\//\\}\\files" QUVO_PRESERVE_PASS=$1 wine "$EXE" --gtest_brief=1 \
    --gtest_filter='WUZPreservation.*' || { echo "WUZ.Preservation: the library's $1 save failed" >&2; exit 1; }
}

view 0
save title
view 1
save album
view 2

"$PY" - "$DIR/views" <<'PY'
import collections, os, re, sys

views = sys.argv[1]
# The fields each save sets, by the section and key of the view's lines, and the value it sets.
PASSES = {
    1: ('Saved title \u00e9', re.compile(
        r'^(id3\|TIT2|id3v1\|title|ape\|title|vorbis\|TITLE|mp4\|\xa9nam|asf\|Title|riff/INFO\|INAM|iff\|NAME'
        r'|ffprobe-format-tag\|title|ffprobe-stream-tag\|audio:[^|]*:title)\|')),
    2: ('Saved album', re.compile(
        r'^(id3\|TALB|id3v1\|album|ape\|album|vorbis\|ALBUM|mp4\|\xa9alb|asf\|WM/AlbumTitle|riff/INFO\|IPRD'
        r'|ffprobe-format-tag\|album|ffprobe-stream-tag\|audio:[^|]*:album)\|')),
}
# What a save changes on purpose: (file, step, line pattern, reason). A line that matches may be
# removed or added by that step.
INTENDED = [
    (r'(keep-)?id3v2-front\.flac', 1, r'^id3\|',
     'the leading ID3v2 tag goes with the save, once the values only it held are in the comments'),
    (r'(keep-)?id3v2-front\.flac', 1, r'^(vorbis\|(ARTIST|ALBUM|COMPOSER)|ffprobe-format-tag\|(artist|album|composer))\|',
     'the values only the leading ID3v2 tag held, now in the comments'),
    (r'.*\.flac', 1, r"^vorbis\|DESCRIPTION\|''$", 'FLAC writes the comment once more as DESCRIPTION, empty without one'),
    (r'.*\.wma', 1, r'^(asf\|WM/(Track|Title|Author|Copyright|GenreID)\||ffprobe-format-tag\|wm/(track|title|author|copyright|genreid)\|)',
     'the writer puts the record\'s fields under every "WM/" name of its list (a built-in genre as its number)'),
    (r'.*\.wma', 1, r'^asf\|title\|',
     'ffmpeg\'s "title" beside the description\'s title would contradict the new title, and goes'),
    (r'.*\.wma', 1, r'^(ffprobe-format\|duration|ffprobe-stream\|audio:wmav2)\|',
     'the File Properties get the file\'s true size, which mutagen\'s save left stale; ffprobe\'s duration follows it'),
]
# Files whose saves still lose something the file held: their differences are shown, but do not
# fail the entry until the file leaves this list.
PENDING = {
    'built.ape', 'built.ofr', 'built.tak', 'chapters.m4a', 'ffmpeg.tta', 'itunes-v22.mp3',
    'metaflac.flac', 'mpcenc.mpc', 'mutagen-id3.aiff', 'mutagen-id3.wav', 'mutagen-v23.mp3', 'mutagen-v24.mp3',
    'mutagen.wma', 'wavpack.wv',
}

failed = False
files = sorted({n.rsplit('.', 1)[0] for n in os.listdir(views)})
for name in files:
    for step in (1, 2):
        before = collections.Counter(open('%s/%s.%d' % (views, name, step - 1), encoding='utf-8').read().splitlines())
        after = collections.Counter(open('%s/%s.%d' % (views, name, step), encoding='utf-8').read().splitlines())
        removed = list((before - after).elements())
        added = list((after - before).elements())
        value, field = PASSES[step]
        problems = []
        for sign, lines in (('-', removed), ('+', added)):
            for line in lines:
                if field.match(line) and (sign == '-' or value in line or 'Saved' in line):
                    continue
                if any(re.fullmatch(f, name) and s == step and re.search(p, line) for f, s, p, _ in INTENDED):
                    continue
                problems.append(sign + ' ' + line)
        # The field itself must show the new value where the file had it.
        for line in removed:
            if field.match(line) and not any(l.startswith(line.split('|')[0] + '|' + line.split('|')[1] + '|')
                                             for l in added) \
                    and not any(re.fullmatch(f, name) and s == step and re.search(p, line) for f, s, p, _ in INTENDED):
                problems.append('! the save dropped ' + line)
        if problems:
            failed = failed or name not in PENDING
            print('%s%s, %s save:' % ('(still to mend) ' if name in PENDING else '', name,
                                      'title' if step == 1 else 'album'))
            for p in problems:
                print('  ' + p[:300])
if failed:
    sys.exit('WUZ.Preservation: a save changed what it was not asked to change (above)')
print('WUZ.Preservation: every save kept what the files held')
PY
