#!/usr/bin/env node
// Writes calls of the built-in Math, String and Array methods on which the script language and
// JavaScript agree, each with the value node gives it, in the format of the expression corpus
// (expression, kind and JSON value, separated by tabs). The calls keep away from the places
// where the language's built-ins differ on purpose: Math.round of a half (the language rounds
// to even), replace with more than one match (the language replaces every one), positions
// outside a text (the language gives 0 where JavaScript gives NaN), split with a separator of
// more than one character, and methods whose result the language does not return (reverse,
// sort, push on a literal chained further).
//
//   node generate-builtin-corpus.js > ../../data/scripting/builtin-corpus.txt
//   node generate-expression-corpus.js --check ../../data/scripting/builtin-corpus.txt
'use strict';

const expressions = [
    // Math
    'Math.abs(-2.5)', 'Math.abs(3.25)', 'Math.floor(2.7)', 'Math.floor(-2.2)', 'Math.ceil(-2.2)', 'Math.ceil(2.01)',
    'Math.sqrt(16)', 'Math.sqrt(2)', 'Math.pow(2, 0.5)', 'Math.pow(3, 4)', 'Math.exp(1)', 'Math.log(10)',
    'Math.log10(100)', 'Math.sin(1)', 'Math.cos(1)', 'Math.tan(0.5)', 'Math.asin(0.5)', 'Math.acos(0.25)',
    'Math.atan(1)', 'Math.sinh(0.5)', 'Math.cosh(0.5)', 'Math.tanh(0.5)', 'Math.asinh(1.5)', 'Math.acosh(2)',
    'Math.atanh(0.5)', 'Math.min(3, 2.5)', 'Math.max(1.5, -2)', 'Math.min(-1.5, 0.25)', 'Math.max(0.5, 0.25)',
    'Math.sign(-3.5)', 'Math.sign(0.25)', 'Math.round(2.4)', 'Math.round(-2.6)', 'Math.round(7.51)',
    'Math.PI', 'Math.E', 'Math.SQRT2', 'Math.SQRT1_2', 'Math.LN2', 'Math.LN10', 'Math.LOG2E', 'Math.LOG10E',
    'Math.floor(Math.PI * 100) / 100', 'Math.abs(Math.sin(2)) + Math.abs(Math.cos(2))',
    // String
    '"hello".indexOf("l")', '"hello".indexOf("lo")', '"hello".indexOf("xyz")', '"hello".lastIndexOf("l")',
    '"abcabc".lastIndexOf("bc")', '"hello".lastIndexOf("q")', '"hello".charAt(1)', '"hello".charAt(4)',
    '"hello".charAt(10)', '"hello".charCodeAt(1)', '"héllo".charCodeAt(1)', '"abc".substring(1, 2)',
    '"abc".substring(0, 99)', '"abcdef".substring(2, 4)', '"Hello World".toUpperCase()', '"Hello World".toLowerCase()',
    '"  padded  ".trim()', '"ab".concat("cd", "e")', '"a-b".replace("-", "+")', '"abc".replace("x", "y")',
    '"a,b,c".split(",").length', '"a,,b".split(",").length', '"a,b,c".split(",").join("+")',
    '"abc".split("").join("-")', '"one two three".split(" ")[1]', '"abc".length', '"".length',
    '"Mixed Case".toLowerCase().indexOf("case")', '"x".concat(1, 2)',
    // Array
    '[1, 2, 3].indexOf(2)', '[1, 2, 3].indexOf(4)', '[1, 2, 3].indexOf(3, 1)', '[1, 2, 3].indexOf(1, 1)',
    '[1, 2, 3].indexOf(3, -1)', '[1, 2, 3].indexOf(1, -2)', '["x", "y"].indexOf("y")', '[1, 2, 3].join("-")',
    '[1.5, 2].join(",")', '["b", "a"].join("")', '[].join(",")', '[1, 2].push(3)', '[1, 2].push(3, 4, 5)',
    'Array.isArray([1])', '[[1, 2], [3]].length', '[1, 2, 3].length',
];

for (const text of expressions) {
    const v = Function('"use strict"; return (' + text + ');')();
    process.stdout.write(text + '\t' + typeof v + '\t' + JSON.stringify(v) + '\n');
}
