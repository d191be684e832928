#!/usr/bin/env python3
"""Benchmark of xsd2cwmp against the cost of parsing its inputs and writing its output.

For each input set it prints the median wall time and the peak memory of the tool over RUNS
runs, next to the lower bound of the same work: `xmllint --noout` over every input schema plus
`xmllint --format` of the produced CWMP_DataModel.xml to /dev/null. Runs alternate (tool, bound,
reference, tool, ...) so that every side meets the same machine load. Each run is timed by a
small native runner (peak_run.c, compiled here), so that no interpreter's memory is in a peak.
Then it prints how the tool's time grows from 1,000 to 6,000 elements.

With REFERENCE (another xsd2cwmp binary, such as the landed version) it times that one too, in
a copy of each input set, and compares checksums of all three outputs of both.

usage: run.py TOOL [RUNS] [REFERENCE]
"""
import hashlib
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, '..', '..', 'shared', 'corpus', 'pwg-sm3')
CORPUS_RULES = os.path.join(HERE, '..', 'tests', 'corpus', 'Translation_rules.txt')
OUTPUTS = ('CWMP_DataModel.xml', 'Translation_element_list.txt')
RUNNER = None


def build_runner(root):
    global RUNNER
    RUNNER = os.path.join(root, 'peak_run')
    subprocess.check_call(['cc', '-O2', '-o', RUNNER, os.path.join(HERE, 'peak_run.c')])


def measure(argv, cwd):
    """Wall seconds and peak resident kilobytes of one run of argv."""
    out = subprocess.run([RUNNER] + argv, cwd=cwd, capture_output=True, text=True,
                         check=True).stdout.split()
    return float(out[0]), int(out[1])


def reference_run(directory, reference):
    """A run of the reference binary in a copy of directory, as a list of zero or one."""
    if not reference:
        return []
    ref_dir = directory + '.reference'  # the name bench() reads the reference's outputs from
    shutil.rmtree(ref_dir, ignore_errors=True)
    shutil.copytree(directory, ref_dir)
    return [lambda: measure([reference], ref_dir)]


def medians_interleaved(runs, fns):
    """Runs each of fns once per round; the median time and the largest peak of each."""
    samples = [[] for _ in fns]
    for _ in range(runs):
        for i, fn in enumerate(fns):
            samples[i].append(fn())
    return [(statistics.median(s[0] for s in ss), max(s[1] for s in ss)) for ss in samples]


def read_files(directory, tool):
    """The schemas one run of the tool reads: the main one and those it lists as loaded."""
    out = subprocess.run([tool], cwd=directory, capture_output=True, text=True).stdout
    loaded = re.findall(r'^ \d+\. (.*)$', out, re.M)
    return ['PrintService.xsd'] + loaded


def walk_count(directory, tool):
    """The walk's count of expanded schema nodes, from the walk_count program beside the tool;
    None when there is no such program."""
    counter = os.path.join(os.path.dirname(tool), 'walk_count')
    if not os.path.exists(counter):
        return None
    out = subprocess.run([counter], cwd=directory, capture_output=True, text=True).stdout
    lines = out.strip().splitlines()
    return lines[-1].strip() if lines else None


def checksums(directory, tool):
    """Short digests of both output files and of standard output, after one more run."""
    stdout = subprocess.run([tool], cwd=directory, capture_output=True).stdout
    digests = {'stdout': hashlib.sha256(stdout).hexdigest()[:16]}
    for name in OUTPUTS:
        with open(os.path.join(directory, name), 'rb') as f:
            digests[name] = hashlib.sha256(f.read()).hexdigest()[:16]
    return digests


def bench(label, directory, tool, runs, reference):
    schemas = read_files(directory, tool)

    def bound():
        parse_t, parse_m = measure(['xmllint', '--noout'] + schemas, directory)
        fmt_t, fmt_m = measure(['xmllint', '--format', 'CWMP_DataModel.xml'], directory)
        return parse_t + fmt_t, max(parse_m, fmt_m)

    fns = [lambda: measure([tool], directory), bound]
    fns += reference_run(directory, reference)
    results = medians_interleaved(runs, fns)
    (tool_time, tool_mem), (bound_time, bound_mem) = results[0], results[1]
    with open(os.path.join(directory, 'Translation_element_list.txt')) as f:
        elements = sum(1 for _ in f)
    digests = checksums(directory, tool)
    nodes = walk_count(directory, tool)
    print('%-22s %2d files %5d elements  tool %7.1f ms %6.1f MB   bound %7.1f ms %6.1f MB   '
          'time x%.2f  memory x%.2f' % (label, len(schemas), elements, tool_time * 1e3,
                                        tool_mem / 1024, bound_time * 1e3, bound_mem / 1024,
                                        tool_time / bound_time, tool_mem / bound_mem))
    print('%-22s %s' % ('', 'walk count not available' if nodes is None else nodes))
    print('%-22s checksums  %s' % ('', '  '.join('%s %s' % kv for kv in digests.items())))
    if reference:
        ref_time, ref_mem = results[2]
        ref_digests = checksums(directory + '.reference', reference)
        print('%-22s reference %7.1f ms %6.1f MB   tool/reference time x%.2f memory x%.2f   '
              'outputs %s' % ('', ref_time * 1e3, ref_mem / 1024, tool_time / ref_time,
                              tool_mem / ref_mem,
                              'identical' if ref_digests == digests else 'DIFFERENT'))
        if ref_digests != digests:
            print('%-22s reference  %s' % ('', '  '.join('%s %s' % kv
                                                         for kv in ref_digests.items())))
    return tool_time, elements


def generated(root, elements):
    d = os.path.join(root, 'gen-%d' % elements)
    subprocess.check_call([sys.executable, os.path.join(HERE, 'generate.py'), d, str(elements)])
    return d


def main():
    tool = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 9
    reference = os.path.abspath(sys.argv[3]) if len(sys.argv) > 3 else None
    root = tempfile.mkdtemp(prefix='xsd2cwmp-bench-')
    try:
        build_runner(root)
        print('median of %d alternating runs; bound = xmllint --noout (inputs) + '
              'xmllint --format (output)' % runs)
        bench('generated (40 files)', generated(root, 6000), tool, runs, reference)
        if os.path.exists(os.path.join(CORPUS, 'PrintService.xsd')):
            d = os.path.join(root, 'pwg-sm3')
            shutil.copytree(CORPUS, d)
            os.chmod(d, 0o755)
            for name in os.listdir(d):
                os.chmod(os.path.join(d, name), 0o644)
            shutil.copyfile(CORPUS_RULES, os.path.join(d, 'Translation_rules.txt'))
            bench('pwg-sm3 corpus', d, tool, runs, reference)
        else:
            print('pwg-sm3 corpus not found at %s: skipped' % CORPUS)
        print('\nscaling (tool time per element should stay flat):')
        base = None
        for n in (1000, 2000, 3000, 4000, 5000, 6000):
            d = generated(root, n)
            fns = [lambda: measure([tool], d)] + reference_run(d, reference)
            results = medians_interleaved(runs, fns)
            t = results[0][0]
            with open(os.path.join(d, 'Translation_element_list.txt')) as f:
                count = sum(1 for _ in f)
            per = t / count * 1e6
            base = base or per
            line = ('  %5d elements  %7.1f ms %6.1f MB  %5.2f us/element  (x%.2f of the '
                    '1,000-element rate)' % (count, t * 1e3, results[0][1] / 1024, per, per / base))
            if reference:
                line += '   reference %7.1f ms %6.1f MB' % (results[1][0] * 1e3,
                                                             results[1][1] / 1024)
            print(line)
    finally:
        shutil.rmtree(root)


if __name__ == '__main__':
    main()
