# preserve-view.py FILE: everything the peers see in an audio file, one line per item, for
# tests/WUZ/preserve.sh to hold before and after a save. mutagen gives every tag item (ID3v2
# frames with their sub-frames, the ID3v1 record, APEv2 items with their kind, Vorbis comments,
# FLAC blocks and pictures, MP4 items, ASF attributes) with its bytes; the RIFF and IFF walkers
# give the chunks mutagen leaves out; ffprobe gives the format, the streams, the chapters and
# their tags; ffmpeg gives digests of the decoded audio and of its packets.
# A line is "section|key|value"; values that hold bytes show their length and a digest.
import hashlib, json, subprocess, sys
import mutagen
from mutagen.apev2 import APEv2, APENoHeaderError
from mutagen.id3 import ID3, ID3NoHeaderError

name = sys.argv[1]
lines = []


def digest(data):
    return 'bytes(%d,%s)' % (len(data), hashlib.sha1(data).hexdigest()[:16])


def canon(value):
    if isinstance(value, (bytes, bytearray)):
        return digest(bytes(value))
    if isinstance(value, list):
        return '[' + ', '.join(canon(v) for v in value) + ']'
    if isinstance(value, float):
        return '%.4f' % value
    return repr(value)


def frame_text(frame):
    # Every field of the frame but its text encoding, which a writer may choose.
    specs = list(frame._framespec) + list(getattr(frame, '_optionalspec', []))
    parts = []
    for spec in specs:
        if spec.name in ('encoding', 'sub_frames'):
            continue
        parts.append('%s=%s' % (spec.name, canon(getattr(frame, spec.name, None))))
    for sub in sorted(frame_text_with_id(s) for s in getattr(frame, 'sub_frames', {}).values()):
        parts.append('sub{' + sub + '}')
    return ' '.join(parts)


def frame_text_with_id(frame):
    return frame.FrameID + ' ' + frame_text(frame)


def add(section, key, value):
    lines.append('%s|%s|%s' % (section, key, value))


def id3_lines(section, tags):
    add(section, 'version', '2.%d' % tags.version[1])
    for key in tags.keys():
        frame = tags[key]
        add(section, key, frame_text(frame))


head = open(name, 'rb').read(12)
data = open(name, 'rb').read()
try:
    f = mutagen.File(name)
except Exception as error:  # a header mutagen refuses (the byte-built TAK file): its tags still show
    f = None
    add('file', 'mutagen', type(error).__name__)

# ID3v2 at the file's start (MP3, and a tag a tagger put in front of a FLAC file).
if data[:3] == b'ID3':
    try:
        id3_lines('id3', ID3(name))
    except ID3NoHeaderError:
        pass

# The ID3v1 record.
if len(data) >= 128 and data[-128:-125] == b'TAG':
    v1 = data[-128:]
    for field, start, end in (('title', 3, 33), ('artist', 33, 63), ('album', 63, 93), ('year', 93, 97),
                              ('comment', 97, 127), ('genre', 127, 128)):
        add('id3v1', field, canon(v1[start:end].rstrip(b'\0 ')))

# APEv2 anywhere mutagen finds one (at the end, before an ID3v1 record).
try:
    ape = APEv2(name)
    for key in ape.keys():
        value = ape[key]
        kind = type(value).__name__
        add('ape', key.lower(), '%s %s' % (kind, canon(value.value if hasattr(value, 'value') else bytes(value))))
except APENoHeaderError:
    pass

kind = type(f).__name__ if f is not None else 'None'
add('file', 'class', kind)

if kind in ('WAVE', 'AIFF') and f.tags is not None:
    id3_lines('id3', f.tags)
elif kind in ('FLAC',):
    for key, value in f.tags or []:
        add('vorbis', key.upper(), canon(value))
    for p in f.pictures:
        add('flac-picture', str(p.type), 'mime=%r desc=%r %dx%d depth=%d colors=%d data=%s'
            % (p.mime, p.desc, p.width, p.height, p.depth, p.colors, digest(p.data)))
    for block in f.metadata_blocks:
        code = block.code
        if code in (1, 4, 6):  # padding, the comments and the pictures are shown above
            continue
        add('flac-block', str(code), digest(block.write()))
elif kind in ('OggVorbis', 'OggOpus'):
    for key, value in f.tags or []:
        add('vorbis', key.upper(), canon(value))
elif kind in ('MP4',):
    for key in sorted((f.tags or {}).keys()):
        values = f.tags[key]
        for value in values if isinstance(values, list) else [values]:
            extra = ''
            if hasattr(value, 'dataformat'):
                extra = ' format=%d' % int(value.dataformat)
            if hasattr(value, 'imageformat'):
                extra = ' format=%d' % int(value.imageformat)
            add('mp4', key, canon(bytes(value) if isinstance(value, bytes) else value) + extra)
    if getattr(f, 'chapters', None) is not None:
        for c in f.chapters:
            add('mp4-chapter', '%.3f' % c.start, canon(c.title))
elif kind in ('ASF',):
    for key, value in f.tags or []:
        # Where an attribute stands (the extended content description or the metadata library)
        # is the writer's choice; a language or stream of its own is part of the value.
        where = ''.join(' %s=%s' % (k, getattr(value, k)) for k in ('language', 'stream') if getattr(value, k, None))
        add('asf', key, '%s %s%s' % (type(value).__name__, canon(value.value), where))


def riff_chunks(data, pos, end, little, section):
    while pos + 8 <= end:
        cid = data[pos:pos + 4].decode('latin-1')
        size = int.from_bytes(data[pos + 4:pos + 8], 'little' if little else 'big')
        body = data[pos + 8:pos + 8 + size]
        if cid in ('LIST',) and len(body) >= 4:
            riff_chunks(data, pos + 12, pos + 8 + size, little, section + '/' + body[:4].decode('latin-1'))
        elif cid.strip().lower() == 'id3':
            pass  # the ID3 chunk is shown frame by frame
        elif cid in ('data', 'SSND'):
            pass  # the audio is shown by its digests
        elif section.endswith('/INFO'):
            # The texts (the library writes them in Windows-1252), so the field saved shows its value.
            add(section, cid, repr(body.rstrip(b'\0').decode('cp1252', 'replace')))
        else:
            add(section, cid, digest(body))
        pos += 8 + size + (size & 1)


if data[:4] == b'RIFF' and data[8:12] == b'WAVE':
    riff_chunks(data, 12, len(data), True, 'riff')
elif data[:4] == b'FORM' and data[8:12] in (b'AIFF', b'AIFC'):
    riff_chunks(data, 12, len(data), False, 'iff')

# ffprobe: what a player built on FFmpeg sees.
probe = subprocess.run(['ffprobe', '-v', 'error', '-show_format', '-show_streams', '-show_chapters', '-of', 'json',
                        name], capture_output=True, text=True)
if probe.returncode == 0:
    info = json.loads(probe.stdout)
    fmt = info.get('format', {})
    for key in ('format_name', 'duration', 'nb_streams'):
        if key in fmt:
            add('ffprobe-format', key, fmt[key])
    for key, value in sorted(fmt.get('tags', {}).items()):
        add('ffprobe-format-tag', key.lower(), canon(value))
    # A stream is named by its kind and codec, not by its place among the others, which follows
    # the order of the tag's items (a writer may choose it).
    for s in info.get('streams', []):
        stream = '%s:%s' % (s.get('codec_type'), s.get('codec_name'))
        fields = ['%s=%s' % (key, s[key]) for key in ('sample_rate', 'channels', 'duration_ts', 'time_base',
                                                      'nb_frames') if key in s]
        add('ffprobe-stream', stream, ' '.join(fields))
        for key, value in sorted(s.get('tags', {}).items()):
            add('ffprobe-stream-tag', stream + ':' + key.lower(), canon(value))
    for c in info.get('chapters', []):
        add('ffprobe-chapter', '%s-%s' % (c.get('start_time'), c.get('end_time')),
            canon(c.get('tags', {}).get('title')))


def ffmpeg_md5(args):
    r = subprocess.run(['ffmpeg', '-v', 'error', '-i', name, '-map', '0:a'] + args + ['-f', 'md5', '-'],
                       capture_output=True, text=True)
    return r.stdout.strip() if r.returncode == 0 else None


if f is None or kind in ('MonkeysAudio', 'OptimFROG'):
    # Headers built byte by byte carry no real audio for ffmpeg to decode: their bytes in front
    # of the APEv2 tag stand for it.
    end = len(data) - (128 if data[-128:-125] == b'TAG' else 0)
    if data[end - 32:end - 24] == b'APETAGEX':
        size = int.from_bytes(data[end - 20:end - 16], 'little')
        flags = int.from_bytes(data[end - 12:end - 8], 'little')
        end -= size + (32 if flags & 0x80000000 else 0)
    add('audio', 'bytes', digest(data[:end]))
else:
    decoded = ffmpeg_md5([])
    if decoded:
        add('audio', 'decoded', decoded)
    packets = ffmpeg_md5(['-c', 'copy'])
    if packets:
        add('audio', 'packets', packets)

print('\n'.join(lines))
