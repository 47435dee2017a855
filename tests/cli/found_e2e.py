"""End-to-end tests of the search by content: the quick-formatted FAT32,
exFAT and NTFS cards of tests/fixtures/found (made by
tests/fixtures/make_found_cards.sh), whose free clusters still hold photos,
clips, sounds and documents.

Each original that the card's manifest marks as lying whole and contiguous
in free clusters must come back byte-identical from the special folder,
under its type's folder, named by its start sector, with the date its
content carries as its modified time; an original in two pieces (the
FAT32 card's split JPEG and ZIP) comes back from its first piece under the
type's `.broken` folder; a file that an erased entry still names is listed
there, not found again; nothing that is not an original may come back as a
whole file. The root listing shows the folder without
entering it unless asked to.

Usage: found_e2e.py --binary PATH --source REPO --work DIR [unittest args]
"""

import hashlib
import json
import os
import re
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import volumes  # noqa: E402

BINARY = None
SOURCE = None
WORK = None
RUN_TIMEOUT = 300

FOLDER = volumes.FOUND_FOLDER
CARDS = ('found_fat32', 'found_exfat', 'found_ntfs')
FOUND_NAME = re.compile(r'^(\d{10})\.([a-z0-9]+)$')
# Content dates are UTC: a zone far from it shows one taken as local time.
ZONE = 'Asia/Kolkata'


class Tool(volumes.Tool):
    def __init__(self, config_dir):
        super().__init__(BINARY, config_dir, RUN_TIMEOUT, {'TZ': ZONE})


def sha256(path):
    with open(path, 'rb') as f:
        return hashlib.sha256(f.read()).hexdigest()


class FoundByContent(volumes.ScratchCase):
    new_folder = staticmethod(lambda name: volumes.scratch(WORK, name))
    new_tool = Tool

    @classmethod
    def setUpClass(cls):
        packed = os.path.join(SOURCE, 'tests', 'fixtures', 'found')
        if not os.path.isdir(packed) or not any(n.endswith('.img.xz') for n in os.listdir(packed)):
            raise unittest.SkipTest('no found-by-content cards are committed')
        cls.cards = os.path.join(WORK, 'cards')
        subprocess.run([os.path.join(SOURCE, 'tests', 'fixtures', 'unpack.sh'), cls.cards, 'found'], check=True,
                       stdout=subprocess.DEVNULL)
        super().setUpClass()
        cls.outputs = {}

    def card(self, name):
        with open(os.path.join(self.cards, name + '.manifest.json'), encoding='utf-8') as f:
            return os.path.join(self.cards, name + '.img'), json.load(f)

    def ok(self, result):
        err = result.stderr.decode('utf-8', errors='replace')
        self.assertEqual(result.returncode, 0, err)
        self.assertNotIn('Sanitizer', err)
        return result

    def recovered(self, name):
        """`get` of the folder from card NAME, once: its manifest and what
        came out, type folder/name -> (sha256, modified time)."""
        if name not in self.__class__.outputs:
            image, manifest = self.card(name)
            out = volumes.scratch(self.dir, 'out-' + name)
            self.ok(self.tool.run('get', image, FOLDER, out))
            root = os.path.join(out, FOLDER)
            found = {}
            for folder, _, files in os.walk(root):
                rel = os.path.relpath(folder, root)
                for f in files:
                    path = os.path.join(folder, f)
                    found[f if rel == '.' else rel + '/' + f] = (sha256(path), int(os.stat(path).st_mtime))
            self.__class__.outputs[name] = (manifest, found)
        return self.__class__.outputs[name]

    def test_whole_originals(self):
        """Every original whole in free clusters: under its type, named by
        its start sector, its bytes, the date of its content; every name
        out of the folder is a type folder and a 10-digit sector."""
        for name in CARDS:
            with self.subTest(card=name):
                manifest, found = self.recovered(name)
                for path in found:
                    folder, _, leaf = path.rpartition('/')
                    m = FOUND_NAME.match(leaf)
                    self.assertTrue(m and folder in (m.group(2), m.group(2) + '.broken'), path)
                for f in manifest['files']:
                    if not f['whole'] or 'erased_entry' in f:
                        continue
                    where = '%s/%010d.%s' % (f['type'], f['start_sector'], f['type'])
                    with self.subTest(original=f['name'], expected=where):
                        self.assertTrue(where in found, where + ' is not listed')
                        self.assertEqual(found[where][0], f['sha256'], 'bytes differ')
                        if 'time' in f:
                            self.assertEqual(found[where][1], f['time'], 'modified time')

    def test_pieces_are_broken(self):
        """An original in two pieces (the FAT32 card's split JPEG and ZIP):
        found from its first piece, its structure cut by what follows, so
        listed under its type's broken folder; and nothing that is no
        original comes out as a whole file."""
        for name in CARDS:
            with self.subTest(card=name):
                manifest, found = self.recovered(name)
                for f in manifest['files']:
                    if not f['whole'] and 'head_sector' in f:
                        where = '%s.broken/%010d.%s' % (f['type'], f['head_sector'], f['type'])
                        with self.subTest(original=f['name'], expected=where):
                            self.assertTrue(where in found, where + ' is not listed')
                originals = {f['sha256'] for f in manifest['files']}
                garbage = sorted(p for p, (digest, _) in found.items()
                                 if '.broken/' not in p and digest not in originals)
                self.assertEqual(garbage, [], 'whole files found that are no original')

    def test_erased_entry_left_out(self):
        """A file whose erased entry still names it (written after the
        format, then erased) is listed under its name, not found again."""
        image, manifest = self.card('found_fat32')
        _, found = self.recovered('found_fat32')
        named = [f for f in manifest['files'] if 'erased_entry' in f]
        self.assertTrue(named)
        rows = {r['path']: r for r in self.tool.json_lines('ls', '--json', image, keep_found=True)}
        for f in named:
            with self.subTest(original=f['name']):
                self.assertTrue(rows[f['erased_entry']]['erased'])
                self.assertEqual(rows[f['erased_entry']]['size'], f['size'])
                self.assertEqual([p for p in found if p.split('/')[-1].startswith('%010d.' % f['start_sector'])], [])

    def test_listing(self):
        """ls -R shows the folder without entering it; --found and a path
        inside it list what the search found, with the originals' sizes."""
        for name in CARDS:
            with self.subTest(card=name):
                image, manifest = self.card(name)
                plain = self.tool.json_lines('ls', '-R', '--json', image, keep_found=True)
                self.assertEqual([(r['path'], r['dir']) for r in plain if r['path'].startswith(FOLDER)],
                                 [(FOLDER, True)])
                inside = self.tool.json_lines('ls', '-R', '--json', image, FOLDER)
                files = {r['path'].split(FOLDER + '/', 1)[-1]: r['size'] for r in inside if not r['dir']}
                whole = {'%s/%010d.%s' % (f['type'], f['start_sector'], f['type']): f['size']
                         for f in manifest['files'] if f['whole'] and 'erased_entry' not in f}
                self.assertEqual({p: s for p, s in files.items() if p in whole}, whole)
                entered = self.tool.json_lines('ls', '-R', '--found', '--json', image, keep_found=True)
                self.assertEqual(sorted(r['path'] for r in entered
                                        if r['path'].startswith(FOLDER + '/') and not r['dir']),
                                 sorted(FOLDER + '/' + p for p in files))
                # One type folder, as a path inside the folder.
                jpgs = self.tool.json_lines('ls', '--json', image, FOLDER + '/jpg')
                self.assertEqual(sorted(r['name'] for r in jpgs),
                                 sorted(p.split('/')[1] for p in files if p.startswith('jpg/')))


def main():
    global BINARY, SOURCE, WORK
    (BINARY, SOURCE, WORK), rest = volumes.folders_from_arguments('binary', 'source', 'work')
    return volumes.run_tests(rest)


if __name__ == '__main__':
    sys.exit(main())
