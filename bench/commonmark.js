// The CommonMark round trip, driven by bench/commonmark.sh:
//   node commonmark.js write DIR      writes the HTML of every CommonMark example
//                                     (commonmark-spec) to DIR/N.html
//   node commonmark.js compare DIR TOOL...   compares DIR/N.html with DIR/TOOL/N.out.html (the
//                                     tool's Markdown rendered back by cmark) and prints the
//                                     examples that come back equal, per tool
// Equal means the same tree after normalising both sides the same way: attributes sorted,
// runs of whitespace in text made one space (outside pre), whitespace-only text between
// elements dropped.
'use strict';
const fs = require('fs');
const path = require('path');
const domino = require('@mixmark-io/domino');
const examples = require('commonmark-spec');

function normalise(node, inPre) {
  if (node.nodeType === 3) {
    if (inPre) return node.data;
    return node.data.replace(/\s+/g, ' ');
  }
  if (node.nodeType !== 1) return '';
  const name = node.nodeName.toLowerCase();
  const pre = inPre || name === 'pre';
  const attrs = Array.from(node.attributes).map((a) => `${a.name}="${a.value}"`).sort().join(' ');
  let inner = '';
  for (const child of node.childNodes) inner += normalise(child, pre);
  if (!pre) inner = inner.replace(/ ?(<\/?(p|li|ul|ol|blockquote|h[1-6]|hr|pre|table|thead|tbody|tr|td|th|div)\b[^>]*>) ?/g, '$1');
  return `<${name}${attrs ? ' ' + attrs : ''}>${inner}</${name}>`;
}

function canonical(html) {
  const doc = domino.createDocument(`<!DOCTYPE html><body>${html}</body>`);
  return normalise(doc.body, false).replace(/^<body> ?| ?<\/body>$/g, '');
}

const [mode, dir, ...tools] = process.argv.slice(2);
if (mode === 'write') {
  fs.mkdirSync(dir, { recursive: true });
  for (const test of examples.tests) fs.writeFileSync(path.join(dir, `${test.number}.html`), test.html);
  console.log(examples.tests.length);
} else if (mode === 'compare') {
  for (const tool of tools) {
    let equal = 0;
    const failed = [];
    for (const test of examples.tests) {
      const file = path.join(dir, tool, `${test.number}.out.html`);
      const back = fs.existsSync(file) ? fs.readFileSync(file, 'utf8') : null;
      if (back !== null && canonical(back) === canonical(test.html)) equal++;
      else failed.push(test.number);
    }
    fs.writeFileSync(path.join(dir, tool, 'failed.txt'), failed.join('\n') + '\n');
    console.log(`${tool}: ${equal} of ${examples.tests.length} examples come back equal`);
  }
}
