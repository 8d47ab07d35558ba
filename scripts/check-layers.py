#!/usr/bin/env python3
"""Fails when an include or a link points up the layers.

    tools <- codec <- core <- resources <- {sampler, tv_modules} <- jit <- scripting <- ui <- markdown <- plugin

Every folder at the top of src/ belongs to one layer, and every layer has its folder there; a
layer's sub-folders are rooms of that layer, never layers of their own. A layer may use itself
and everything below it; nothing else. Checks every quoted include below src/ and every link
between the area libraries in src/CMakeLists.txt.
    scripts/check-layers.py [repository root]
"""
import os
import re
import sys

# Top folder of src/ -> layer.
FOLDERS = {
    'tools': 'tools',
    'codec': 'codec',
    'core': 'core',
    'resources': 'resources',
    'sampler': 'sampler',
    'tv_modules': 'modules',
    'jit': 'jit',
    'scripting': 'scripting',
    'plexa': 'scripting',   # the node graph lives with the scripting layer until it is built
    'ui': 'ui',
    'markdown': 'markdown',
    'plugin': 'plugin',
}

# Area library -> layer.
LIBRARIES = {
    'velmora_juce': 'juce',
    'velmora_tools': 'tools',
    'velmora_codec': 'codec',
    'velmora_core': 'core',
    'velmora_resources': 'resources',
    'velmora_sampler': 'sampler',
    'velmora_modules': 'modules',
    'velmora_jit': 'jit',
    'velmora_scripting': 'scripting',
    'velmora_ui': 'ui',
    'velmora_markdown': 'markdown',
    'velmora_plugin': 'plugin',
}

# Layer -> the layers it may use besides itself.
ALLOWED = {
    'juce': set(),
    'tools': {'juce'},
    'codec': {'juce', 'tools'},
    'core': {'juce', 'tools', 'codec'},
    'resources': {'juce', 'tools', 'codec', 'core'},
    'sampler': {'juce', 'tools', 'codec', 'core', 'resources'},
    'modules': {'juce', 'tools', 'codec', 'core', 'resources'},
    'jit': {'juce', 'tools', 'codec', 'core', 'resources', 'sampler', 'modules'},
    'scripting': {'juce', 'tools', 'codec', 'core', 'resources', 'sampler', 'modules', 'jit'},
    'ui': {'juce', 'tools', 'codec', 'core', 'resources', 'sampler', 'modules', 'jit', 'scripting'},
    'markdown': {'juce', 'tools', 'codec', 'core', 'resources', 'sampler', 'modules', 'jit', 'scripting', 'ui'},
    'plugin': {'juce', 'tools', 'codec', 'core', 'resources', 'sampler', 'modules', 'jit', 'scripting', 'ui', 'markdown'},
}


def layer_of(path):
    return FOLDERS.get(path.split('/', 1)[0])


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..'))
    src = os.path.join(root, 'src')
    include = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
    problems = []

    # A new folder at the top of src/ is a new layer: it must be placed in the map first.
    for name in sorted(os.listdir(src)):
        if os.path.isdir(os.path.join(src, name)) and name not in FOLDERS:
            problems.append(f'src/{name}/: a folder of no layer (add it to FOLDERS and ALLOWED)')

    for dirpath, _, names in os.walk(src):
        for name in sorted(names):
            if not name.endswith(('.h', '.cpp')):
                continue
            path = os.path.join(dirpath, name)
            rel = os.path.relpath(path, src)
            own = layer_of(os.path.dirname(rel))
            if own is None:
                continue
            text = open(path, encoding='utf-8').read()
            for m in include.finditer(text):
                target = m.group(1)
                sibling = os.path.normpath(os.path.join(os.path.dirname(rel), target))
                if os.path.exists(os.path.join(src, sibling)):
                    target = sibling
                elif not os.path.exists(os.path.join(src, target)):
                    continue
                other = layer_of(os.path.dirname(target))
                if other is not None and other != own and other not in ALLOWED[own]:
                    line = text.count('\n', 0, m.start()) + 1
                    problems.append(f'src/{rel}:{line}: the {own} layer includes "{m.group(1)}" of the {other} layer')

    cmake = open(os.path.join(src, 'CMakeLists.txt'), encoding='utf-8').read()
    for m in re.finditer(r'(?:velmora_area_link|target_link_libraries)\s*\(\s*(\w+)([^)]*)\)', cmake):
        own = LIBRARIES.get(m.group(1))
        if own is None:
            continue
        for dep in m.group(2).split():
            other = LIBRARIES.get(dep)
            if other is not None and other != own and other not in ALLOWED[own]:
                problems.append(f'src/CMakeLists.txt: {m.group(1)} ({own}) links {dep} ({other})')

    for p in problems:
        print(p)
    if problems:
        print(f'{len(problems)} dependencies point up the layers (see scripts/check-layers.py)')
        return 1
    print('layers: every include and link points down')
    return 0


if __name__ == '__main__':
    sys.exit(main())
