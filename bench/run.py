#!/usr/bin/env python3
"""Benchmark of xsd2cwmp against the cost of parsing its inputs and writing its output.

For each input set it prints the median wall time and peak memory of the tool over RUNS runs,
next to the lower bound of the same work: `xmllint --noout` over every input schema plus
`xmllint --format` of the produced CWMP_DataModel.xml to /dev/null. Then it prints how the
tool's time grows from 1,000 to 6,000 elements.

usage: run.py TOOL [RUNS]
"""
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


def measure(argv, cwd, stdout=subprocess.DEVNULL):
    """Wall seconds and peak resident kilobytes of one run of argv."""
    start = time.perf_counter()
    proc = subprocess.Popen(argv, cwd=cwd, stdout=stdout, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = status
    return time.perf_counter() - start, usage.ru_maxrss


def median_of(runs, fn):
    samples = [fn() for _ in range(runs)]
    return statistics.median(s[0] for s in samples), max(s[1] for s in samples)


def medians_interleaved(runs, fns):
    """Runs each of fns once per round, so that both sides meet the same machine load."""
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


def bench(label, directory, tool, runs):
    schemas = read_files(directory, tool)
    def bound():
        parse_t, parse_m = measure(['xmllint', '--noout'] + schemas, directory)
        fmt_t, fmt_m = measure(['xmllint', '--format', 'CWMP_DataModel.xml'], directory)
        return parse_t + fmt_t, max(parse_m, fmt_m)

    (tool_time, tool_mem), (bound_time, bound_mem) = medians_interleaved(
        runs, [lambda: measure([tool], directory), bound])
    with open(os.path.join(directory, 'Translation_element_list.txt')) as f:
        elements = sum(1 for _ in f)
    print('%-22s %2d files %5d elements  tool %7.1f ms %7.1f MB   bound %7.1f ms %7.1f MB   '
          'time x%.2f  memory x%.2f' % (label, len(schemas), elements, tool_time * 1e3, tool_mem / 1024,
                                        bound_time * 1e3, bound_mem / 1024,
                                        tool_time / bound_time, tool_mem / bound_mem))
    return tool_time, elements


def walk_count(directory, tool):
    """The walk's count of expanded schema nodes, from the walk_count program beside the tool."""
    counter = os.path.join(os.path.dirname(tool), 'walk_count')
    if os.path.exists(counter):
        out = subprocess.run([counter], cwd=directory, capture_output=True, text=True).stdout
        print('  ' + out.strip().splitlines()[-1])


def generated(root, elements):
    d = os.path.join(root, 'gen-%d' % elements)
    subprocess.check_call([sys.executable, os.path.join(HERE, 'generate.py'), d, str(elements)])
    return d


def main():
    tool = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    root = tempfile.mkdtemp(prefix='xsd2cwmp-bench-')
    try:
        print('median of %d runs; bound = xmllint --noout (inputs) + xmllint --format (output)'
              % runs)
        bench('generated (40 files)', generated(root, 6000), tool, runs)
        if os.path.exists(os.path.join(CORPUS, 'PrintService.xsd')):
            d = os.path.join(root, 'pwg-sm3')
            shutil.copytree(CORPUS, d)
            os.chmod(d, 0o755)
            for name in os.listdir(d):
                os.chmod(os.path.join(d, name), 0o644)
            shutil.copyfile(CORPUS_RULES, os.path.join(d, 'Translation_rules.txt'))
            bench('pwg-sm3 corpus', d, tool, runs)
            walk_count(d, tool)
        else:
            print('pwg-sm3 corpus not found at %s: skipped' % CORPUS)
        print('\nscaling (tool time per element should stay flat):')
        base = None
        for n in (1000, 2000, 3000, 4000, 5000, 6000):
            d = generated(root, n)
            t, _ = median_of(runs, lambda: measure([tool], d))
            with open(os.path.join(d, 'Translation_element_list.txt')) as f:
                count = sum(1 for _ in f)
            per = t / count * 1e6
            base = base or per
            print('  %5d elements  %7.1f ms  %5.2f us/element  (x%.2f of the 1,000-element rate)'
                  % (count, t * 1e3, per, per / base))
    finally:
        shutil.rmtree(root)


if __name__ == '__main__':
    main()
