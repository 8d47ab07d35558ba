#!/usr/bin/env node
// Writes expressions on which the script language and JavaScript agree, each with the value
// node gives it, one per line: expression, kind (number, boolean, string) and the JSON value,
// separated by tabs. The expressions keep to what both languages define alike:
//   - remainders, bitwise operators and shifts only on integers in the 32-bit range (the
//     language rounds doubles there and gives void for a double shift; >>> only of a
//     non-negative number, whose result is the same signed or unsigned);
//   - no zero divisor anywhere inside (the language gives +infinity for every one);
//   - numbers inside texts only where the six-digit stream text equals JavaScript's;
//   - === only between integers of the same kind in the language (integer arithmetic is
//     int64, shifts give int);
//   - no booleans inside texts ("1" against "true"), no null, no true/false literals.
//
//   node generate-expression-corpus.js > ../../data/scripting/expression-corpus.txt
//   node generate-expression-corpus.js --check FILE    (exit 1 when node disagrees with FILE)
'use strict';

const fs = require('fs');

function evaluate(text) {
    return Function('"use strict"; return (' + text + ');')();
}

function kindOf(v) {
    return typeof v;
}

function encode(v) {
    return JSON.stringify(v);
}

if (process.argv[2] === '--check') {
    const lines = fs.readFileSync(process.argv[3], 'utf8').split('\n').filter((l) => l.length > 0);
    let failures = 0;

    for (const line of lines) {
        const [text, kind, value] = line.split('\t');
        const v = evaluate(text);

        if (kindOf(v) !== kind || encode(v) !== value) {
            console.log('node disagrees: ' + text + ' gives ' + kindOf(v) + ' ' + encode(v) + ', corpus has ' + kind + ' ' + value);
            ++failures;
        }
    }

    console.log(lines.length + ' expressions checked, ' + failures + ' disagreements');
    process.exit(failures === 0 && lines.length > 0 ? 0 : 1);
}

// A fixed seed keeps the corpus the same from run to run.
let seed = 0x5eed1234;

function random() {
    seed |= 0;
    seed = (seed + 0x6d2b79f5) | 0;
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
}

function pick(list) {
    return list[Math.floor(random() * list.length)];
}

const INT64 = 'int64', INT32 = 'int', DOUBLE = 'double', BOOL = 'bool', STRING = 'string';

function node(text, kind) {
    const value = evaluate(text);
    return { text, kind, value };
}

function fitsInt32(v) {
    return Number.isInteger(v) && v >= -2147483648 && v <= 2147483647;
}

// A number prints the same in both languages when it has at most six significant digits and
// lies where the stream text uses no exponent.
function printsAlike(v) {
    if (!Number.isFinite(v) || Object.is(v, -0))
        return false;

    const magnitude = Math.abs(v);
    return (v === 0 || (magnitude >= 1e-4 && magnitude < 1e6)) && Number(v.toPrecision(6)) === v;
}

function intLiteral() {
    return node(String(pick([0, 1, 2, 3, 5, 7, 8, 10, 12, 16, 31, 100, 255, 1000, 4096])), INT64);
}

function doubleLiteral() {
    return node(pick(['0.5', '1.5', '2.25', '3.0', '0.125', '10.5', '4.75', '100.0', '0.2']), DOUBLE);
}

function stringLiteral() {
    return node(pick(['"a"', '"b"', '"ab"', '"abc"', '"B"', '"xyz"', '"Ab"', '""']), STRING);
}

function wrap(n) {
    return /^[0-9."]|^[a-z]*$/.test(n.text) && !/[ ]/.test(n.text) ? n.text : '(' + n.text + ')';
}

function binary(a, op, b, kind) {
    return node(wrap(a) + ' ' + op + ' ' + wrap(b), kind);
}

// Integers: int64 arithmetic and int shifts, within the 32-bit range.
function genInt(depth) {
    for (;;) {
        if (depth <= 0 || random() < 0.25)
            return intLiteral();

        const choice = random();
        let n;

        if (choice < 0.35) {
            n = binary(genInt(depth - 1), pick(['+', '-', '*']), genInt(depth - 1), INT64);
        } else if (choice < 0.45) {
            const divisor = genInt(depth - 1);
            if (divisor.value === 0)
                continue;
            n = binary(genInt(depth - 1), '%', divisor, INT64);
        } else if (choice < 0.6) {
            n = binary(genInt(depth - 1), pick(['&', '|', '^']), genInt(depth - 1), INT64);
        } else if (choice < 0.75) {
            const op = pick(['<<', '>>', '>>>']);
            const a = genInt(depth - 1);
            if (op === '>>>' && a.value < 0)
                continue;
            n = binary(a, op, node(String(Math.floor(random() * 31)), INT64), INT32);
        } else if (choice < 0.85) {
            const a = genInt(depth - 1);
            n = node('-' + wrap(a), INT64);
        } else {
            const a = genInt(depth - 1), b = genInt(depth - 1);
            if (a.kind !== b.kind)
                continue;
            n = node(wrap(genBool(depth - 1)) + ' ? ' + wrap(a) + ' : ' + wrap(b), a.kind);
        }

        if (fitsInt32(n.value))
            return n;
    }
}

// Numbers with doubles in them.
function genNumber(depth) {
    for (;;) {
        if (depth <= 0 || random() < 0.3)
            return random() < 0.5 ? doubleLiteral() : intLiteral();

        const choice = random();
        let n;

        if (choice < 0.6) {
            n = binary(genNumber(depth - 1), pick(['+', '-', '*']), genNumber(depth - 1), DOUBLE);
        } else if (choice < 0.85) {
            const divisor = genNumber(depth - 1);
            if (divisor.value === 0)
                continue;
            n = binary(genNumber(depth - 1), '/', divisor, DOUBLE);
        } else {
            n = binary(genInt(depth - 1), pick(['+', '-', '*']), doubleLiteral(), DOUBLE);
        }

        if (Number.isFinite(n.value) && Math.abs(n.value) < 1e9)
            return n;
    }
}

function genBool(depth) {
    for (;;) {
        const choice = depth <= 0 ? 0 : random();
        let n;

        if (choice < 0.35) {
            const number = random() < 0.5 ? genInt : genNumber;
            n = binary(number(depth - 1), pick(['<', '<=', '>', '>=', '==', '!=']), number(depth - 1), BOOL);
        } else if (choice < 0.5) {
            n = binary(stringLiteral(), pick(['<', '<=', '>', '>=', '==', '!=']), stringLiteral(), BOOL);
        } else if (choice < 0.7) {
            n = binary(genBool(depth - 1), pick(['&&', '||']), genBool(depth - 1), BOOL);
        } else if (choice < 0.8) {
            n = node('!' + wrap(genInt(depth - 1)), BOOL);
        } else {
            // Strict equality only between integers of the same kind in the language (doubles
            // compare with the toolkit's tolerance there).
            const a = genInt(depth - 1), b = genInt(depth - 1);
            if (a.kind !== b.kind)
                continue;
            n = binary(a, pick(['===', '!==']), b, BOOL);
        }

        return n;
    }
}

function genString(depth) {
    for (;;) {
        if (depth <= 0 || random() < 0.3)
            return stringLiteral();

        const choice = random();
        let n;

        if (choice < 0.4) {
            n = binary(genString(depth - 1), '+', genString(depth - 1), STRING);
        } else if (choice < 0.7) {
            const number = genInt(depth - 1);
            n = random() < 0.5 ? binary(genString(depth - 1), '+', number, STRING) : binary(number, '+', genString(depth - 1), STRING);
        } else {
            const number = genNumber(depth - 1);
            if (!printsAlike(number.value))
                continue;
            n = binary(genString(depth - 1), '+', number, STRING);
        }

        return n;
    }
}

const generators = [genInt, genInt, genNumber, genNumber, genBool, genBool, genString];
const seen = new Set();
const lines = [];

// A few flat chains check that both languages bind * and / tighter than + and -.
for (const text of ['1 + 2 * 3', '10 - 4 / 2', '2 * 3 + 4 * 5', '7 - 2 - 1', '100 / 10 / 5', '1 + 2 < 4', '"a" + 1 + 2', '1 + 2 + "a"'])
    lines.push(text + '\t' + kindOf(evaluate(text)) + '\t' + encode(evaluate(text)));

while (lines.length < 320) {
    const n = pick(generators)(1 + Math.floor(random() * 3));

    if (seen.has(n.text) || n.text.length > 120 || !n.text.includes(' '))
        continue;

    seen.add(n.text);
    lines.push(n.text + '\t' + kindOf(n.value) + '\t' + encode(n.value));
}

process.stdout.write(lines.join('\n') + '\n');
