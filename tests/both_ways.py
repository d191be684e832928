#!/usr/bin/env python3
"""Runs the tool both ways, with its speed shortcuts and with XSD2CWMP_PLAIN=1 (their plain
paths only), on each input set, each run in a fresh copy of the set, and compares every byte of
standard output, standard error, the exit status and every file the run leaves. A difference
names the run, the stream or file, and its first differing line; the exit status is then 1.

usage: both_ways.py BIN cases DIR...         each golden case, with its own args
       both_ways.py BIN modes NAME DIR [RULES] the set in DIR (RULES: its translation rules) in
                                             the four modes, with and without --complete
       both_ways.py BIN generated GENERATE   bench/generate.py's shapes, small, in the four modes
A set that is absent is skipped with the reason ("-- skipped: ..."), or fails under CI=true.
"""
import os
import shutil
import subprocess
import sys
import tempfile

MODES = ([], ['--standard'], ['--check'], ['--standard', '--check'])
# The generator's shapes (bench/run.py), at sizes that keep a sanitizer build's run short.
SHAPES = (('one-file', (400, 0)), ('49-files', (400, 48)), ('deep-chains', (600, 12, 200)),
          ('wide-enums', (400, 12, 50, 200)), ('one-wide-enum', ('--one-enum', 300, 2000)))


def skip(reason):
    if os.environ.get('CI') == 'true':
        sys.exit('CI=true, and this test cannot run: ' + reason)
    print('-- skipped: ' + reason)
    sys.exit(0)


def run(binary, source, work, args, plain):
    """Runs BIN with ARGS in a fresh copy of SOURCE at WORK: (stdout, stderr, status)."""
    shutil.copytree(source, work, ignore=shutil.ignore_patterns('expected*'))
    env = dict(os.environ)
    env.pop('XSD2CWMP_PLAIN', None)
    if plain:
        env['XSD2CWMP_PLAIN'] = '1'
    done = subprocess.run([binary] + args, cwd=work, env=env, capture_output=True, timeout=600)
    return done.stdout, done.stderr, done.returncode


def first_difference(a, b):
    """The number of the first line where the bytes A and B differ, and both lines."""
    lines_a = a.split(b'\n')
    lines_b = b.split(b'\n')
    for n, (x, y) in enumerate(zip(lines_a, lines_b), 1):
        if x != y:
            return n, x, y
    n = min(len(lines_a), len(lines_b)) + 1
    rest = lambda lines: lines[n - 1] if len(lines) >= n else b'(end)'
    return n, rest(lines_a), rest(lines_b)


def files_of(directory):
    found = {}
    for root, _, names in os.walk(directory):
        for name in names:
            path = os.path.join(root, name)
            with open(path, 'rb') as f:
                found[os.path.relpath(path, directory)] = f.read()
    return found


def compare(binary, name, source, args, scratch):
    """The differences of one input set and mode, as lines to print."""
    label = '%s (%s)' % (name, ' '.join(args) or 'no options')
    work = os.path.join(scratch, 'run')
    results = []
    for plain in (False, True):
        shutil.rmtree(work, ignore_errors=True)
        out, err, status = run(binary, source, work, args, plain)
        results.append(({'stdout': out, 'stderr': err, 'status': str(status).encode()},
                        files_of(work)))
    shutil.rmtree(work, ignore_errors=True)
    (streams_a, files_a), (streams_b, files_b) = results
    problems = []
    for what, a, b in ([(k, streams_a[k], streams_b[k]) for k in streams_a] +
                       [(k, files_a.get(k), files_b.get(k))
                        for k in sorted(set(files_a) | set(files_b))]):
        if a == b:
            continue
        if a is None or b is None:
            problems.append('%s: %s is written only %s' % (label, what,
                                                            'plainly' if a is None else 'with shortcuts'))
            continue
        line, x, y = first_difference(a, b)
        problems.append('%s: %s differs first at line %d:\n  shortcuts: %r\n  plain:     %r'
                        % (label, what, line, x[:200], y[:200]))
    return problems


def main():
    binary, kind = os.path.abspath(sys.argv[1]), sys.argv[2]
    scratch = tempfile.mkdtemp(prefix='xsd2cwmp-both-ways-')
    runs = []  # (name, source, args)
    try:
        if kind == 'cases':
            for case in sys.argv[3:]:
                args_file = os.path.join(case, 'args')
                args = []
                if os.path.exists(args_file):
                    with open(args_file) as f:
                        args = [line.rstrip('\n') for line in f if line.rstrip('\n')]
                runs.append((os.path.basename(case.rstrip('/')), case, args))
        elif kind == 'modes':
            name, directory = sys.argv[3], sys.argv[4]
            if not os.path.exists(os.path.join(directory, 'PrintService.xsd')):
                skip('%s is not in %s' % (name, directory))
            source = os.path.join(scratch, 'source')
            shutil.copytree(directory, source)
            if len(sys.argv) > 5:
                shutil.copy(sys.argv[5], os.path.join(source, 'Translation_rules.txt'))
            runs += [(name, source, args) for args in MODES]
            # --complete's lookups and attributes take their plain paths too.
            runs += [(name, source, ['--complete'] + args) for args in MODES]
        elif kind == 'generated':
            for name, shape in SHAPES:
                source = os.path.join(scratch, name)
                subprocess.check_call([sys.executable, sys.argv[3], source] +
                                      [str(a) for a in shape])
                runs += [(name, source, args) for args in MODES]
        else:
            sys.exit(__doc__)
        problems = []
        for name, source, args in runs:
            problems += compare(binary, name, source, args, scratch)
        for problem in problems:
            print(problem)
        print('%d runs both ways, %d differences' % (len(runs), len(problems)))
        sys.exit(1 if problems else 0)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == '__main__':
    main()
