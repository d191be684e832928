#!/usr/bin/env python3
"""Benchmark of xsd2cwmp against the least its work can cost.

The limit is the program `limit` beside the tool (bench/limit.cpp): it parses the schema files
the tool reads, with the tool's parse options for the mode, keeps the trees and writes as many bytes as the
tool's two outputs hold, without holding them. For each input set and each mode (default and
--standard) it prints the median wall time and peak memory of the tool and of the limit over
ROUNDS rounds, and their ratios: the median and the quartiles of the round-by-round time ratio.
On all processors it also counts the instructions of one run of each (callgrind, where valgrind
is installed), a figure that the machine's load does not move.
Runs alternate (tool, limit, reference, tool, ...) so that every side meets the same machine
load. Each run is timed by a small native runner (peak_run.c, compiled here), so that no
interpreter's memory is in a peak. The sets are measured on all processors and again pinned to
two (taskset -c 0,1). Then the same sets cold: COLD_ROUNDS rounds in which each run follows a
pause of COLD_PAUSE seconds, as a user's single run meets a machine that was idle, with the
clock of its processors down and its caches cold. Then the tool/limit ratio of other shapes of
input, and how the tool's time above an empty run grows from 1,000 to 6,900 elements. Last,
--complete's ratio to the limit on the corpus, in both formats (the limit parses the same files).

With REFERENCE (another xsd2cwmp binary, such as the landed version) it times that one too, in
a copy of each input set, and compares checksums of all three outputs of both.

usage: run.py TOOL [ROUNDS] [REFERENCE]
"""
import hashlib
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, '..', '..', 'shared', 'corpus', 'pwg-sm3')
CORPUS_RULES = os.path.join(HERE, '..', 'tests', 'corpus', 'Translation_rules.txt')
OUTPUTS = ('CWMP_DataModel.xml', 'Translation_element_list.txt')
LIMIT_OUTPUTS = ('.limit_element_list', '.limit_data_model')
MODES = ((), ('--standard',))
RUNNER = None
PIN = []  # a taskset prefix, or nothing
COLD_ROUNDS = 5    # rounds of the cold measurement
COLD_PAUSE = 3.0   # seconds of idle before each of its runs


def build_runner(root):
    global RUNNER
    RUNNER = os.path.join(root, 'peak_run')
    subprocess.check_call(['cc', '-O2', '-o', RUNNER, os.path.join(HERE, 'peak_run.c')])


def measure(argv, cwd):
    """Wall seconds and peak resident kilobytes of one run of argv."""
    out = subprocess.run(PIN + [RUNNER] + argv, cwd=cwd, capture_output=True, text=True,
                         check=True).stdout.split()
    return float(out[0]), int(out[1])


def rounds_of(runs, fns, pause=0.0):
    """Runs each of fns once per round, each after `pause` seconds of idle; the samples of each,
    (seconds, kilobytes) a round."""
    samples = [[] for _ in fns]
    for _ in range(runs):
        for i, fn in enumerate(fns):
            if pause:
                time.sleep(pause)
            samples[i].append(fn())
    return samples


def median_time(samples):
    return statistics.median(s[0] for s in samples)


def median_peak(samples):
    return statistics.median(s[1] for s in samples)


def ratio_text(a, b):
    """The median and quartiles of the round-by-round time ratio a/b."""
    ratios = sorted(x[0] / y[0] for x, y in zip(a, b))
    q = statistics.quantiles(ratios, n=4) if len(ratios) > 1 else ratios * 3
    return 'x%.2f (%.2f-%.2f)' % (statistics.median(ratios), q[0], q[2])


def read_files(directory, tool):
    """The schemas one run of the tool reads, in its order: the main one and those it lists."""
    out = subprocess.run([tool], cwd=directory, capture_output=True, text=True).stdout
    loaded = re.findall(r'^ \d+\. (.*)$', out, re.M)
    return ['PrintService.xsd'] + loaded


def instructions(argv, cwd):
    """The instructions one run of argv executes, on all its threads (callgrind); None where
    valgrind is missing. Unlike time, the count does not move with the machine's load."""
    if not shutil.which('valgrind'):
        return None
    err = subprocess.run(['valgrind', '--tool=callgrind', '--callgrind-out-file=/dev/null'] + argv,
                         cwd=cwd, capture_output=True, text=True).stderr
    found = re.search(r'Collected : (\d+)', err)
    return int(found.group(1)) if found else None


def walk_count(directory, tool):
    """The walk's count of expanded schema nodes, from the walk_count program beside the tool;
    None when there is no such program."""
    counter = os.path.join(os.path.dirname(tool), 'walk_count')
    if not os.path.exists(counter):
        return None
    out = subprocess.run([counter], cwd=directory, capture_output=True, text=True).stdout
    lines = out.strip().splitlines()
    return lines[-1].strip() if lines else None


def checksums(directory, tool, mode):
    """Short digests of both output files and of standard output, after one more run."""
    stdout = subprocess.run([tool] + list(mode), cwd=directory, capture_output=True).stdout
    digests = {'stdout': hashlib.sha256(stdout).hexdigest()[:16]}
    for name in OUTPUTS:
        with open(os.path.join(directory, name), 'rb') as f:
            digests[name] = hashlib.sha256(f.read()).hexdigest()[:16]
    return digests


def output_sizes(directory):
    """Bytes of the element list and of the data model the last run wrote."""
    return [os.path.getsize(os.path.join(directory, n)) for n in reversed(OUTPUTS)]


def reference_dir(directory):
    ref_dir = directory + '.reference'
    if not os.path.exists(ref_dir):
        shutil.copytree(directory, ref_dir)
    return ref_dir


def limit_command(directory, limit, mode, schemas):
    """The limit's command beside the tool's last run in `mode` in `directory`, which read
    `schemas`: the same schemas and parse options, the same byte counts."""
    list_bytes, model_bytes = output_sizes(directory)
    # The limit parses as the tool's format asks; --complete reads the same files.
    limit_mode = [m for m in mode if m != '--complete']
    return [limit] + limit_mode + [LIMIT_OUTPUTS[0], str(list_bytes), LIMIT_OUTPUTS[1],
                                   str(model_bytes)] + schemas


def compare(label, directory, tool, limit, runs, mode, reference=None, details=False):
    """Times the tool in `mode` beside the limit writing the same byte counts; prints one line
    and returns the median time ratio."""
    schemas = read_files(directory, tool)
    digests = checksums(directory, tool, mode)
    limit_argv = limit_command(directory, limit, mode, schemas)
    fns = [lambda: measure([tool] + list(mode), directory),
           lambda: measure(limit_argv, directory)]
    if reference:
        ref_dir = reference_dir(directory)
        fns.append(lambda: measure([reference] + list(mode), ref_dir))
    samples = rounds_of(runs, fns)
    tool_s, limit_s = samples[0], samples[1]
    with open(os.path.join(directory, 'Translation_element_list.txt')) as f:
        elements = sum(1 for _ in f)
    print('%-18s %-10s %2d files %5d elements  tool %6.1f ms %5.1f MB  limit %6.1f ms %5.1f MB'
          '  time %s  memory x%.2f'
          % (label, ' '.join(mode) or 'default', len(schemas), elements,
             median_time(tool_s) * 1e3, median_peak(tool_s) / 1024,
             median_time(limit_s) * 1e3, median_peak(limit_s) / 1024,
             ratio_text(tool_s, limit_s), median_peak(tool_s) / median_peak(limit_s)))
    if details:
        nodes = walk_count(directory, tool) if not mode else None
        if nodes:
            print('%-18s %s' % ('', nodes))
        print('%-18s checksums  %s' % ('', '  '.join('%s %s' % kv for kv in digests.items())))
        counts = [instructions(argv, directory)
                  for argv in ([tool] + list(mode), limit_argv)]
        if None not in counts:
            line = 'instructions  tool %.1f M  limit %.1f M  x%.2f' % (
                counts[0] / 1e6, counts[1] / 1e6, counts[0] / counts[1])
            reference_count = reference and instructions([reference] + list(mode), ref_dir)
            if reference_count:
                line += '  reference %.1f M  tool/reference x%.2f' % (
                    reference_count / 1e6, counts[0] / reference_count)
            print('%-18s %s' % ('', line))
    if reference:
        ref_s = samples[2]
        ref_digests = checksums(ref_dir, reference, mode)
        print('%-18s reference %6.1f ms %5.1f MB  tool/reference time %s memory x%.2f  '
              'outputs %s' % ('', median_time(ref_s) * 1e3, median_peak(ref_s) / 1024,
                              ratio_text(tool_s, ref_s), median_peak(tool_s) / median_peak(ref_s),
                              'identical' if ref_digests == digests else 'DIFFERENT'))
        if ref_digests != digests:
            print('%-18s reference  %s' % ('', '  '.join('%s %s' % kv
                                                         for kv in ref_digests.items())))
    return statistics.median(x[0] / y[0] for x, y in zip(tool_s, limit_s))


def cold(label, directory, tool, limit, mode, reference=None):
    """Times the tool in `mode` beside the limit over COLD_ROUNDS rounds, each run after
    COLD_PAUSE seconds of idle, as a user's single run meets the machine; prints one line."""
    schemas = read_files(directory, tool)
    subprocess.run([tool] + list(mode), cwd=directory, capture_output=True, check=True)
    limit_argv = limit_command(directory, limit, mode, schemas)
    fns = [lambda: measure([tool] + list(mode), directory),
           lambda: measure(limit_argv, directory)]
    if reference:
        ref_dir = reference_dir(directory)
        fns.append(lambda: measure([reference] + list(mode), ref_dir))
    samples = rounds_of(COLD_ROUNDS, fns, COLD_PAUSE)
    line = '%-18s %-10s tool %6.1f ms  limit %6.1f ms  time %s' % (
        label, ' '.join(mode) or 'default', median_time(samples[0]) * 1e3,
        median_time(samples[1]) * 1e3, ratio_text(samples[0], samples[1]))
    if reference:
        line += '  reference %6.1f ms  tool/reference time %s' % (
            median_time(samples[2]) * 1e3, ratio_text(samples[0], samples[2]))
    print(line)


def generated(root, name, *args):
    d = os.path.join(root, name)
    subprocess.check_call([sys.executable, os.path.join(HERE, 'generate.py'), d]
                          + [str(a) for a in args])
    return d


def empty_set(root):
    """A schema whose root element has no content, for the cost of a run that translates
    nothing."""
    d = os.path.join(root, 'empty')
    os.makedirs(d)
    with open(os.path.join(d, 'PrintService.xsd'), 'w') as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n'
                '<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">\n'
                '<xs:element name="PrintServices"/>\n</xs:schema>\n')
    with open(os.path.join(d, 'Translation_rules.txt'), 'w') as f:
        f.write('string-->string\n')
    return d


def corpus_set(root):
    if not os.path.exists(os.path.join(CORPUS, 'PrintService.xsd')):
        return None
    d = os.path.join(root, 'pwg-sm3')
    shutil.copytree(CORPUS, d)
    os.chmod(d, 0o755)
    for name in os.listdir(d):
        os.chmod(os.path.join(d, name), 0o644)
    shutil.copyfile(CORPUS_RULES, os.path.join(d, 'Translation_rules.txt'))
    return d


def main():
    global PIN
    tool = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 41
    reference = os.path.abspath(sys.argv[3]) if len(sys.argv) > 3 else None
    limit = os.path.join(os.path.dirname(tool), 'limit')
    root = tempfile.mkdtemp(prefix='xsd2cwmp-bench-')
    try:
        build_runner(root)
        sets = [('generated 6,000', generated(root, 'gen-6000', 6000))]
        corpus = corpus_set(root)
        if corpus:
            sets.insert(0, ('pwg-sm3 corpus', corpus))
        else:
            print('pwg-sm3 corpus not found at %s: skipped' % CORPUS)
        print('median of %d alternating rounds; limit = parse the same schemas with the same '
              'options, keep the trees, write the same byte counts from a small buffer; time '
              'ratio: median (quartiles) of the round-by-round ratios' % runs)
        pinned = shutil.which('taskset')
        for pin in ([], ['taskset', '-c', '0,1']) if pinned else ([],):
            PIN = pin
            print('\n%s:' % ('pinned to two processors (taskset -c 0,1)' if pin
                             else 'all processors'))
            for label, d in sets:
                for mode in MODES:
                    compare(label, d, tool, limit, runs, mode, reference, details=not pin)
        PIN = []

        print('\ncold: median of %d rounds, each run after %g s of idle (all processors):'
              % (COLD_ROUNDS, COLD_PAUSE))
        for label, d in sets:
            for mode in MODES:
                cold(label, d, tool, limit, mode, reference)

        corpus_ratios = {}
        if corpus:
            print('\nshapes (tool/limit time ratio; none should be above the corpus):')
            for mode in MODES:
                corpus_ratios[mode] = compare('pwg-sm3 corpus', corpus, tool, limit, runs, mode)
        shapes = [('one file', (6000, 0)), ('49 files', (6000, 48)),
                  ('deep chains', (6000, 40, 200)), ('wide enums', (6000, 40, 50, 200)),
                  ('one wide enum', ('--one-enum', 6000, 2000))]
        for name, args in shapes:
            d = generated(root, 'shape-' + name.replace(' ', '-'), *args)
            for mode in MODES:
                r = compare(name, d, tool, limit, runs, mode)
                if mode in corpus_ratios and r > corpus_ratios[mode]:
                    print('%-18s above the corpus ratio x%.2f' % ('', corpus_ratios[mode]))

        if corpus:
            print('\n--complete (the schema set as XML Schema defines it) on the corpus:')
            for mode in MODES:
                compare('pwg-sm3 complete', corpus, tool, limit, runs, ('--complete',) + mode)

        print('\nscaling: (t(n) - t(empty run)) / n, default mode, relative to n = 1,000 '
              '(should stay at most x1.10):')
        empty = empty_set(root)
        sizes = [(n, generated(root, 'gen-%d' % n, n))
                 for n in (1000, 2000, 3000, 4000, 5000, 6000, 6900)]
        fns = [lambda: measure([tool], empty)]
        fns += [(lambda d=d: measure([tool], d)) for _, d in sizes]
        samples = rounds_of(runs, fns)  # each round takes every size once, in turn
        t_empty = median_time(samples[0])
        print('  empty run %7.1f ms %5.1f MB' % (t_empty * 1e3, median_peak(samples[0]) / 1024))
        base = None
        for (n, d), s in zip(sizes, samples[1:]):
            with open(os.path.join(d, 'Translation_element_list.txt')) as f:
                count = sum(1 for _ in f)
            per = (median_time(s) - t_empty) / count * 1e6
            base = base or per
            print('  %5d elements  %7.1f ms %5.1f MB  %5.2f us/element above the empty run  '
                  '(x%.2f of the 1,000-element rate)'
                  % (count, median_time(s) * 1e3, median_peak(s) / 1024, per, per / base))
    finally:
        shutil.rmtree(root)


if __name__ == '__main__':
    main()
