// turndown (with its GFM plugin) on the @mixmark-io/domino DOM, in one node process: the
// comparison for the Markdown benchmark and the fidelity check.
//
//   node bench/turndown.js convert LIST OUTDIR   LIST: one HTML path a line; writes OUTDIR/<line number>.md
//   node bench/turndown.js time LIST REPEATS     prints "path<TAB>seconds" per page: the median
//                                                of REPEATS timed passes of parse plus conversion,
//                                                processor time (user plus system) of the process
'use strict';
const fs = require('fs');
const path = require('path');
const domino = require('@mixmark-io/domino');
const TurndownService = require('turndown');
const { gfm } = require('turndown-plugin-gfm');

function converter() {
  const service = new TurndownService({ headingStyle: 'atx', codeBlockStyle: 'fenced', bulletListMarker: '-' });
  service.use(gfm);
  service.remove(['script', 'style', 'template', 'noscript']);
  return service;
}

function toMarkdown(service, html) {
  const doc = domino.createDocument(html);
  return service.turndown(doc.body || doc.documentElement);
}

function readList(file) {
  return fs.readFileSync(file, 'utf8').split('\n').filter((line) => line.length > 0);
}

const [mode, listFile, arg] = process.argv.slice(2);
const service = converter();
const pages = readList(listFile);
if (mode === 'convert') {
  fs.mkdirSync(arg, { recursive: true });
  pages.forEach((page, i) => {
    let md = '';
    try {
      md = toMarkdown(service, fs.readFileSync(page, 'utf8'));
    } catch (err) {
      process.stderr.write(`turndown failed on ${page}: ${err.message}\n`);
    }
    fs.writeFileSync(path.join(arg, `${i + 1}.md`), md);
  });
} else if (mode === 'time') {
  const repeats = Number(arg) || 3;
  const texts = pages.map((page) => fs.readFileSync(page, 'utf8'));
  texts.forEach((html) => toMarkdown(service, html)); // warm-up pass
  const times = texts.map(() => []);
  for (let r = 0; r < repeats; r++) {
    texts.forEach((html, i) => {
      const start = process.cpuUsage();
      toMarkdown(service, html);
      const used = process.cpuUsage(start);
      times[i].push((used.user + used.system) / 1e6);
    });
  }
  const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  pages.forEach((page, i) => process.stdout.write(`${page}\t${median(times[i])}\n`));
} else {
  process.stderr.write('usage: node bench/turndown.js convert|time LIST OUTDIR|REPEATS\n');
  process.exit(2);
}
