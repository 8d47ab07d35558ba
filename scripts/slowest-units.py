#!/usr/bin/env python3
"""The slowest translation units of a build, from ninja's log.
    scripts/slowest-units.py [build folder] [count]      (defaults: build, 20)
Times are wall-clock seconds per compile as ninja saw them (they grow when the machine is busy);
the last line sums them up per kind of target (our libraries, JUCE, tests, benchmarks)."""
import os
import sys

build = sys.argv[1] if len(sys.argv) > 1 else 'build'
count = int(sys.argv[2]) if len(sys.argv) > 2 else 20
log = os.path.join(build, '.ninja_log')

latest = {}
with open(log) as f:
    for line in f:
        if line.startswith('#'):
            continue
        parts = line.rstrip('\n').split('\t')
        if len(parts) < 4 or not parts[3].endswith('.o'):
            continue
        if os.path.exists(os.path.join(build, parts[3])):  # units of files since removed drop out
            latest[parts[3]] = (int(parts[1]) - int(parts[0])) / 1000.0  # the newest entry wins

def kind(output):
    if 'velmora_juce.dir' in output:
        return 'juce'
    if output.startswith('tests/') or '/tests/' in output:
        return 'tests'
    if output.startswith('bench/') or '/bench/' in output:
        return 'benchmarks'
    return 'ours'

for output, seconds in sorted(latest.items(), key=lambda e: -e[1])[:count]:
    print(f'{seconds:8.1f} s  {output}')

totals = {}
for output, seconds in latest.items():
    totals[kind(output)] = totals.get(kind(output), 0.0) + seconds
print('total: ' + ', '.join(f'{k} {v / 60:.1f} min' for k, v in sorted(totals.items())) + f' ({len(latest)} units)')
