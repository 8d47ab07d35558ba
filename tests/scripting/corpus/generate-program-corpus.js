#!/usr/bin/env node
// Writes programs of statements and functions on which the script language and JavaScript
// agree, one per line: the program in the script language and, after a tab, the JSON text of
// what its print calls wrote (each call: its arguments joined by " ", then a newline).
// node runs each program translated into JavaScript: "inline function" becomes "function",
// "local", "reg" and "global" become "var", "const var" becomes "const". The programs keep to
// what both languages define alike:
//   - integers only, well inside 2^53, no division, remainders of non-negative numbers;
//   - every switch case ends with break or return (the language compares on instead of falling
//     into the next body) and case labels are constants;
//   - for ... in only over objects with non-numeric keys (over arrays the language yields the
//     elements), and the loop variable is only read;
//   - functions are defined above their first call and read only their own variables and the
//     top level's (the language's scope chain follows calls, JavaScript's follows definitions),
//     inline functions do not recurse, no booleans or undefined are printed.
//
//   node generate-program-corpus.js > ../../data/scripting/program-corpus.txt
//   node generate-program-corpus.js --check FILE    (exit 1 when node disagrees with FILE)
'use strict';

const fs = require('fs');

function toJavaScript(program) {
    return program.replace(/inline function/g, 'function')
        .replace(/const var /g, 'const ')
        .replace(/\b(local|reg|global) /g, 'var ');
}

// isDefined is the language's own: in JavaScript the corpus defines it alike.
const prelude = 'function isDefined(v) { return v !== undefined && v !== null; } ';

function run(program) {
    const lines = [];
    const print = (...args) => lines.push(args.map(String).join(' ') + '\n');
    Function('print', prelude + toJavaScript(program))(print);
    return lines.join('');
}

if (process.argv[2] === '--check') {
    const lines = fs.readFileSync(process.argv[3], 'utf8').split('\n').filter((l) => l.length > 0);
    let failures = 0;

    for (const line of lines) {
        const [program, printed] = line.split('\t');
        const output = run(program);

        if (JSON.stringify(output) !== printed) {
            console.log('node disagrees: ' + program + ' prints ' + JSON.stringify(output) + ', corpus has ' + printed);
            ++failures;
        }
    }

    console.log(lines.length + ' programs checked, ' + failures + ' disagreements');
    process.exit(failures === 0 && lines.length > 0 ? 0 : 1);
}

// A fixed seed keeps the corpus the same from run to run.
let seed = 0x51a7e5;

function random() {
    seed |= 0;
    seed = (seed + 0x6d2b79f5) | 0;
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
}

function int(low, high) {
    return low + Math.floor(random() * (high - low + 1));
}

function pick(list) {
    return list[int(0, list.length - 1)];
}

const templates = [
    () => `var s = 0; for (var i = ${int(0, 5)}; i < ${int(3, 30)}; i++) { s += i * ${int(1, 9)}; } print(s);`,
    () => `var i = 0; var s = 0; while (i < ${int(5, 40)}) { i++; if (i % ${int(2, 5)} == 0) continue; if (s > ${int(20, 200)}) break; s += i; } print(i, s);`,
    () => `var i = 0; var n = 0; do { i++; if (i % ${int(2, 4)} == 0) continue; n += i; } while (i < ${int(1, 25)}); print(i, n);`,
    () => `var out = ""; for (var k = 0; k < ${int(3, 15)}; k++) { switch (k % ${int(2, 5)}) { case 0: out += "a"; break; case 1: case ${int(2, 3)}: out += "b"; break; default: out += "c"; break; } } print(out);`,
    () => `function f(a, b) { if (a > b) return a - b; return b * ${int(2, 7)}; } print(f(${int(0, 50)}, ${int(0, 50)}), f(${int(0, 50)}, ${int(0, 50)}));`,
    () => `function fact(n) { if (n <= 1) return 1; return n * fact(n - 1); } print(fact(${int(0, 12)}));`,
    () => `function fib(n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); } print(fib(${int(0, 14)}));`,
    () => {
        const keys = ['p', 'q', 'r', 'alpha', 'beta', 'k_2'].slice(0, int(1, 6));
        const literal = keys.map((k) => k + ': ' + int(-9, 30)).join(', ');
        return `var o = {${literal}}; var ks = ""; var t = 0; for (x in o) { ks += x; t += o[x]; } print(ks, t);`;
    },
    () => `var a = []; for (var i = 0; i < ${int(0, 12)}; i++) { a.push(i * ${int(1, 6)}); } var s = 0; for (var j = 0; j < a.length; j++) s += a[j]; print(a.length, s);`,
    () => `inline function g(a, b) { local t = a * b; return t + ${int(0, 9)}; } var s = 0; for (var i = 0; i < ${int(1, 20)}; i++) s += g(i, ${int(1, 5)}); print(s);`,
    () => `reg r = ${int(0, 9)}; for (var i = 0; i < ${int(1, 30)}; i++) { r = r * 2 + i; if (r > 1000) r = r % 97; } print(r);`,
    () => `const var K = ${int(1, 20)}; var s = 0; for (var i = 0; i < ${int(1, 15)}; i++) { s += K + i; } print(s);`,
    () => `var c = 0; for (var i = 0; i < ${int(1, 9)}; i++) { for (var j = 0; j < ${int(1, 9)}; j++) { if (j > i) break; c += j; } } print(c);`,
    () => `var o = {v: ${int(1, 20)}, f: function(x) { return this.v * x; }}; print(o.f(${int(0, 20)}));`,
    () => `var s = ""; for (var i = 0; i < ${int(0, 12)}; i++) { s += (i % ${int(2, 3)} == 0) ? "x" : "y"; } print(s, s.length);`,
    () => {
        const [a, b] = [int(10, 20), int(0, 9)];
        return `function grade(n) { if (n > ${a}) return "high"; else if (n > ${b}) return "mid"; else return "low"; } print(grade(${int(0, 25)}), grade(${int(0, 25)}), grade(${int(0, 25)}));`;
    },
    () => `function apply(f, x) { return f(x); } function twice(x) { return x * 2 + ${int(0, 5)}; } print(apply(twice, ${int(0, 50)}));`,
    () => `function name(n) { switch (n) { case 1: return "one"; case 2: return "two"; default: return "many"; } } print(name(1), name(2), name(${int(0, 6)}));`,
    () => `var s = "${pick(['velmora', 'script', 'abcabc', 'loop'])}"; print(s.indexOf("${pick(['a', 'c', 'o', 'p', 'bc', 'z'])}"));`,
    () => `global G = ${int(0, 9)}; function bump() { G += ${int(1, 9)}; } bump(); bump(); print(G);`,
    () => `var x = ${int(0, 9)}; function f() { var x = ${int(10, 19)}; return x + 1; } print(f(), x);`,
    () => `var m = [[${int(0, 9)}, ${int(0, 9)}], [${int(0, 9)}, ${int(0, 9)}, ${int(0, 9)}]]; var t = 0; for (var i = 0; i < m.length; i++) { for (var j = 0; j < m[i].length; j++) { t += m[i][j] * (i + 1); } } print(t);`,
    () => `var n = ${int(1, 60)}; var steps = 0; while (n != 1) { if (n % 2 == 0) n = n / 2; else n = n * 3 + 1; steps++; } print(steps);`.replace('n = n / 2', 'n = (n - n % 2) / 2'),
    () => `inline function clampTo(v, hi) { if (v > hi) return hi; return v; } var s = 0; for (var i = 0; i < ${int(1, 20)}; i++) { s += clampTo(i * 3, ${int(5, 30)}); } print(s);`,
    () => `var total = 0; function add(a, b, c) { var r = a + b; if (isDefined(c)) r += c; return r; } total = add(${int(0, 9)}, ${int(0, 9)}) + add(${int(0, 9)}, ${int(0, 9)}, ${int(0, 9)}); print(total);`,
    () => `var counts = {even: 0, odd: 0}; for (var i = 0; i < ${int(1, 30)}; i++) { if (i % 2 == 0) counts.even++; else counts.odd += 1; } print(counts.even, counts.odd);`,
    () => `var i = ${int(0, 5)}; var s = ""; do { s += i; i += ${int(1, 3)}; } while (i < ${int(0, 15)}); print(s);`,
    () => `var s = 0; for (var i = 0; i < ${int(2, 20)}; i++) { if (i == ${int(0, 9)}) continue; if (i == ${int(10, 19)}) break; s += i; } print(s);`,
];

const seen = new Set();
const lines = [];

for (let attempts = 0; lines.length < 280 && attempts < 20000; ++attempts) {
    const program = pick(templates)();

    if (seen.has(program))
        continue;

    seen.add(program);

    let printed;

    try {
        printed = run(program);
    } catch (e) {
        continue;
    }

    lines.push(program + '\t' + JSON.stringify(printed));
}

process.stdout.write(lines.join('\n') + '\n');
