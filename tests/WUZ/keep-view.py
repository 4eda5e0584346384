# What other tools see of a file, and the check that a save kept it (tests/WUZ/interop.sh, "Kept
# through a save"):
#   keep-view.py view FILE OUT.json       mutagen's view of every tag item (values with their types,
#                                         pictures with a digest of their bytes), a leading ID3v2
#                                         tag, the FLAC blocks, and ffprobe's view (tags, streams,
#                                         chapters) with the MD5 of the audio packets
#   keep-view.py check BEFORE AFTER FILE  the views of the file before and after its saves (a new
#                                         title, then a new album) differ in those alone and in
#                                         what the save changes on purpose (listed below)
import hashlib, json, subprocess, sys

TITLE, ALBUM = 'Saved title', 'Saved album'
# The keys of the title and the album, in mutagen's and ffprobe's views.
TITLE_KEYS = {'title', '\xa9nam', 'Title', 'WM/Title'}
ALBUM_KEYS = {'album', '\xa9alb', 'WM/AlbumTitle'}


def digest(data):
    return 'sha1:' + hashlib.sha1(bytes(data)).hexdigest()


def value(v):
    import mutagen.asf, mutagen.mp4
    if isinstance(v, mutagen.asf.ASFBaseAttribute):
        shown = digest(v.value) if isinstance(v.value, bytes) else str(v.value)
        return '%s:%s lang=%s stream=%s' % (type(v).__name__, shown, v.language, v.stream)
    if isinstance(v, mutagen.mp4.MP4FreeForm):
        return 'freeform(%d):%r' % (v.dataformat, bytes(v))
    if isinstance(v, mutagen.mp4.MP4Cover):
        return 'cover(%d):%s' % (v.imageformat, digest(v))
    if isinstance(v, bytes):
        return digest(v)
    return repr(v)


def view(name):
    import mutagen, mutagen.id3
    f = mutagen.File(name)
    out = {'kind': type(f).__name__, 'tags': [], 'other': []}
    if f.tags is not None:
        items = f.tags.items() if hasattr(f.tags, 'items') else []
        for key, values in items:
            for v in (values if isinstance(values, list) else [values]):
                out['tags'].append([key, value(v)])
        if hasattr(f.tags, 'vendor'):
            out['other'].append('vendor=' + f.tags.vendor)
    for p in getattr(f, 'pictures', []):
        out['other'].append('picture %d %s %r %s' % (p.type, p.mime, p.desc, digest(p.data)))
    if hasattr(f, 'metadata_blocks'):
        # Padding is the save's to choose.
        out['other'].append('blocks ' + ' '.join(sorted(str(b.code) for b in f.metadata_blocks if b.code != 1)))
    if hasattr(f, 'chapters') and f.chapters is not None:
        out['other'] += ['chapter %.3f %s' % (c.start, c.title) for c in f.chapters]
    try:
        out['id3'] = sorted([k, repr(v)] for k, v in mutagen.id3.ID3(name).items())
    except mutagen.id3.ID3NoHeaderError:
        out['id3'] = []
    probe = json.loads(subprocess.check_output(['ffprobe', '-v', 'error', '-of', 'json', '-show_entries',
        'format_tags:stream=index,codec_type,codec_tag_string:stream_tags:chapter=start_time,end_time:chapter_tags', name]))
    out['ffprobe_tags'] = sorted([k.lower(), v] for k, v in probe.get('format', {}).get('tags', {}).items())
    for s in probe.get('streams', []):
        out['ffprobe_tags'] += sorted([k.lower(), v] for k, v in s.get('tags', {}).items())
    out['streams'] = [[s.get('codec_type'), s.get('codec_tag_string')] for s in probe.get('streams', [])]
    out['chapters'] = [[c['start_time'], c['end_time'], c.get('tags', {}).get('title')] for c in probe.get('chapters', [])]
    out['audio'] = subprocess.check_output(['ffmpeg', '-v', 'error', '-i', name, '-map', '0:a', '-c', 'copy', '-f', 'md5', '-']).decode().strip()
    return out


def edited(pairs, title_keys, album_keys, title_key, album_key):
    """The (key, value) pairs with the title and the album replaced as the saves set them."""
    kept = [p for p in pairs if p[0] not in title_keys and p[0] not in album_keys]
    return kept + [[title_key, TITLE], [album_key, ALBUM]]


def check(before, after, name):
    errors = []
    kind = before['kind']
    if kind in ('FLAC', 'OggVorbis', 'OggOpus'):
        tk, ak, vt, va = 'title', 'album', "'%s'" % TITLE, "'%s'" % ALBUM
    elif kind == 'MP4':
        tk, ak, vt, va = '\xa9nam', '\xa9alb', "'%s'" % TITLE, "'%s'" % ALBUM
    else:
        tk, ak = 'Title', 'WM/AlbumTitle'
        vt, va = 'ASFUnicodeAttribute:%s lang=None stream=None' % TITLE, 'ASFUnicodeAttribute:%s lang=None stream=None' % ALBUM
    title_keys = TITLE_KEYS | {'title'}
    expected = [p for p in before['tags'] if p[0] not in title_keys and p[0] not in ALBUM_KEYS]
    expected += [[tk, vt], [ak, va]]
    got = list(after['tags'])
    allowed_new = set()
    if kind == 'ASF':
        # The writer puts the record's title, artist and track under the "WM/" names of its list
        # too, and a built-in genre's number as "WM/GenreID".
        got = [p for p in got if p[0] not in ('WM/Title',)]
        allowed_new = {'WM/Author', 'WM/Track', 'WM/GenreID'}
    if kind == 'FLAC' and not any(p[0] == 'description' for p in before['tags']):
        # FLAC writes the comment once more as DESCRIPTION (empty without one).
        allowed_new = {'description'}
    if name == 'keep-id3v2-front.flac':
        # The leading ID3v2 tag goes with the save; the values only it held are in the comments.
        expected.append(['artist', "'ID3 artist'"])
    missing = [p for p in expected if p not in got]
    extra = [p for p in got if p not in expected and p[0] not in allowed_new]
    if missing:
        errors.append('lost: %r' % missing)
    if extra:
        errors.append('added: %r' % extra)
    if before['other'] != after['other']:
        errors.append('pictures, blocks or chapters changed: %r -> %r' % (before['other'], after['other']))
    if name != 'keep-id3v2-front.flac' and before['id3'] != after['id3']:
        errors.append('the ID3v2 tag changed')
    if name == 'keep-id3v2-front.flac' and after['id3']:
        errors.append('the leading ID3v2 tag is still there')
    for what in ('streams', 'chapters', 'audio'):
        if before[what] != after[what]:
            errors.append('ffprobe: %s changed: %r -> %r' % (what, before[what], after[what]))
    probe_before = {k for k, v in before['ffprobe_tags']}
    lost = [k for k in probe_before if k not in {'title', 'album'} and k not in {k2 for k2, v in after['ffprobe_tags']}]
    if lost and name != 'keep-id3v2-front.flac':
        errors.append('ffprobe: tags lost: %r' % lost)
    return errors


if __name__ == '__main__':
    if sys.argv[1] == 'view':
        json.dump(view(sys.argv[2]), open(sys.argv[3], 'w'), indent=1)
    else:
        errors = check(json.load(open(sys.argv[2])), json.load(open(sys.argv[3])), sys.argv[4])
        for e in errors:
            print('%s: %s' % (sys.argv[4], e))
        sys.exit(1 if errors else 0)
