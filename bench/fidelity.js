// The round-trip comparison of the fidelity check. For every page it reads the input HTML and,
// for each converter, the HTML that a CommonMark renderer made of that converter's Markdown;
// both are parsed with the same DOM parser and reduced to four sequences:
//   words   the text, split at whitespace and at block boundaries
//   blocks  headings with their text, lists and items (with nesting), block quotes, code blocks
//           with their exact text, tables with their rows and cell texts, thematic breaks
//   links   every link (destination and text) and image (source and alt text)
//   stray   output words holding Markdown syntax (* _ ` \ [ ] #) that no input word holds
// and the sequences are compared by their longest common subsequence.
//
//   node bench/fidelity.js LIST OUTDIR TOOL...
//     LIST: one input HTML path a line; OUTDIR/TOOL/<line number>.html the rendered outputs.
//     Prints one TSV row per page and tool, then a summary table (Markdown) to OUTDIR/summary.md.
'use strict';
const fs = require('fs');
const path = require('path');
const domino = require('@mixmark-io/domino');

// Dropped whole by every converter on purpose: not part of what a reader sees as the page.
const SKIPPED = new Set(['head', 'script', 'style', 'template', 'iframe', 'noembed', 'noframes', 'noscript', 'svg', 'title']);
// Elements whose edges separate words.
const BOUNDARY = new Set([
  'address', 'article', 'aside', 'blockquote', 'body', 'br', 'caption', 'center', 'dd', 'details',
  'dialog', 'dir', 'div', 'dl', 'dt', 'fieldset', 'figcaption', 'figure', 'footer', 'form', 'h1',
  'h2', 'h3', 'h4', 'h5', 'h6', 'header', 'hgroup', 'hr', 'html', 'legend', 'li', 'listing', 'main',
  'menu', 'nav', 'ol', 'optgroup', 'option', 'p', 'plaintext', 'pre', 'section', 'summary', 'table',
  'tbody', 'td', 'tfoot', 'th', 'thead', 'tr', 'ul', 'xmp', 'img',
]);
const HEADINGS = new Set(['h1', 'h2', 'h3', 'h4', 'h5', 'h6']);
const LISTS = new Set(['ul', 'ol', 'menu', 'dir']);
const CODE_BLOCKS = new Set(['pre', 'listing', 'xmp', 'plaintext']);
const SYNTAX = /[*_`\\[\]#]/;

const isElement = (node) => node.nodeType === 1;
const nameOf = (el) => (el.localName || '').toLowerCase();
const skipped = (el) => SKIPPED.has(nameOf(el));
const elementChildren = (el) => Array.from(el.childNodes).filter(isElement);

function collapse(text) {
  return text.replace(/[\s\u00a0]+/g, ' ').trim();
}

// Children in reading order: a table shows its head first and its foot last.
function childrenInOrder(node) {
  const children = Array.from(node.childNodes);
  if (!isElement(node) || nameOf(node) !== 'table') return children;
  const rank = (child) => {
    const name = isElement(child) ? nameOf(child) : '';
    return name === 'tfoot' ? 2 : name === 'tbody' || name === 'tr' ? 1 : 0;
  };
  return [0, 1, 2].flatMap((r) => children.filter((child) => rank(child) === r));
}

// Text of a subtree with a space at every block boundary, whitespace collapsed.
function textOf(root) {
  const parts = [];
  const visit = (node) => {
    for (const child of childrenInOrder(node)) {
      if (child.nodeType === 3) parts.push(child.data);
      else if (isElement(child) && !skipped(child)) {
        const boundary = BOUNDARY.has(nameOf(child));
        if (boundary) parts.push(' ');
        visit(child);
        if (boundary) parts.push(' ');
      }
    }
  };
  visit(root);
  return collapse(parts.join(''));
}

// Text of a code block as written: line breaks for br and block edges, nothing collapsed.
function codeText(root) {
  const parts = [];
  const visit = (node) => {
    for (let child = node.firstChild; child; child = child.nextSibling) {
      if (child.nodeType === 3) parts.push(child.data);
      else if (isElement(child) && !skipped(child)) {
        if (nameOf(child) === 'br') parts.push('\n');
        else visit(child);
      }
    }
  };
  visit(root);
  return parts.join('').replace(/\n$/, '');
}

function hasContent(el) {
  return textOf(el) !== '' || Boolean(el.querySelector('img[src], hr, pre'));
}

// Percent-encoding as CommonMark renderers apply it to destinations, so that a URL written
// raw and the same URL written encoded compare equal.
function normaliseUrl(url, base) {
  let clean = url.replace(/[\t\n\r]/g, '').replace(/^[\x00-\x20]+|[\x00-\x20]+$/g, '');
  if (base) {
    try {
      clean = new URL(clean, base).href;
    } catch (err) {
      // not resolvable: compare as written
    }
  }
  const bytes = Buffer.from(clean, 'utf8');
  let out = '';
  for (const byte of bytes) {
    const ch = String.fromCharCode(byte);
    out += /[A-Za-z0-9\-_.+!*'(),%#@?=;:/&$~]/.test(ch) && byte < 0x80 ? ch : `%${byte.toString(16).toUpperCase().padStart(2, '0')}`;
  }
  return out.replace(/%[0-9a-f]{2}/gi, (m) => m.toUpperCase());
}

function tableRows(table) {
  const ranked = [[], [], []];
  for (let child = table.firstChild; child; child = child.nextSibling) {
    if (!isElement(child)) continue;
    const name = nameOf(child);
    if (name === 'thead') ranked[0].push(...elementChildren(child).filter((r) => nameOf(r) === 'tr'));
    else if (name === 'tbody') ranked[1].push(...elementChildren(child).filter((r) => nameOf(r) === 'tr'));
    else if (name === 'tr') ranked[1].push(child);
    else if (name === 'tfoot') ranked[2].push(...elementChildren(child).filter((r) => nameOf(r) === 'tr'));
  }
  return ranked.flat();
}

function blocksOf(root) {
  const blocks = [];
  const visit = (node) => {
    for (let child = node.firstChild; child; child = child.nextSibling) {
      if (!isElement(child) || skipped(child)) continue;
      const name = nameOf(child);
      if (HEADINGS.has(name)) {
        const text = textOf(child);
        if (text) blocks.push(`${name} ${text}`);
      } else if (name === 'blockquote' || LISTS.has(name)) {
        if (!hasContent(child)) continue;
        blocks.push(name === 'blockquote' ? 'quote{' : name === 'ol' ? 'ol{' : 'ul{');
        visit(child);
        blocks.push('}');
      } else if (name === 'li') {
        if (!hasContent(child)) continue;
        blocks.push('li');
        visit(child);
      } else if (CODE_BLOCKS.has(name)) {
        const text = codeText(child);
        if (text.trim()) blocks.push(`code ${text}`);
      } else if (name === 'table') {
        if (!hasContent(child)) continue;
        blocks.push('table{');
        for (const row of tableRows(child)) {
          blocks.push('tr');
          for (const cell of elementChildren(row)) if (['td', 'th'].includes(nameOf(cell))) blocks.push(`cell ${textOf(cell)}`);
        }
        blocks.push('}');
      } else if (name === 'hr') {
        blocks.push('hr');
      } else {
        visit(child);
      }
    }
  };
  visit(root);
  return blocks;
}

function insideSkipped(el, root) {
  for (let node = el.parentNode; node && node !== root; node = node.parentNode) if (isElement(node) && skipped(node)) return true;
  return false;
}

function linksOf(root, base) {
  const links = [];
  for (const el of Array.from(root.querySelectorAll('a[href], img[src]'))) {
    if (insideSkipped(el, root)) continue;
    if (nameOf(el) === 'a') {
      if (!hasContent(el)) continue;
      links.push(`a ${normaliseUrl(el.getAttribute('href'), base)} ${textOf(el)}`);
    } else {
      links.push(`img ${normaliseUrl(el.getAttribute('src'), base)} ${collapse(el.getAttribute('alt') || '')}`);
    }
  }
  return links;
}

function reduce(html, base) {
  const doc = domino.createDocument(html);
  const root = doc.body || doc.documentElement;
  if (!base) {
    const baseEl = doc.querySelector('base[href]');
    if (baseEl && /^[A-Za-z][A-Za-z0-9+.-]*:/.test(baseEl.getAttribute('href').trim())) base = baseEl.getAttribute('href').trim();
  }
  const text = textOf(root);
  return { base, words: text ? text.split(' ') : [], blocks: blocksOf(root), links: linksOf(root, base) };
}

// Length of the longest common subsequence of two string arrays, by Myers' greedy edit-distance
// walk after the common head and tail are set aside. When the distance passes `cap`, the
// multiset intersection (an upper bound) is returned instead and `exact` is false.
function commonLength(a, b, cap = 6000) {
  let head = 0;
  while (head < a.length && head < b.length && a[head] === b[head]) head++;
  let tail = 0;
  while (tail < a.length - head && tail < b.length - head && a[a.length - 1 - tail] === b[b.length - 1 - tail]) tail++;
  const x = a.slice(head, a.length - tail);
  const y = b.slice(head, b.length - tail);
  const n = x.length;
  const m = y.length;
  if (n === 0 || m === 0) return { common: head + tail, exact: true };
  const ids = new Map();
  const code = (s) => {
    let id = ids.get(s);
    if (id === undefined) ids.set(s, (id = ids.size));
    return id;
  };
  const xs = Int32Array.from(x, code);
  const ys = Int32Array.from(y, code);
  const max = Math.min(n + m, cap);
  const offset = max + 1;
  const v = new Int32Array(2 * max + 3);
  for (let d = 0; d <= max; d++) {
    for (let k = -d; k <= d; k += 2) {
      let i = k === -d || (k !== d && v[offset + k - 1] < v[offset + k + 1]) ? v[offset + k + 1] : v[offset + k - 1] + 1;
      let j = i - k;
      while (i < n && j < m && xs[i] === ys[j]) {
        i++;
        j++;
      }
      v[offset + k] = i;
      if (i >= n && j >= m) return { common: head + tail + (n + m - d) / 2, exact: true };
    }
  }
  const counts = new Map();
  for (const s of x) counts.set(s, (counts.get(s) || 0) + 1);
  let shared = 0;
  for (const s of y) {
    const c = counts.get(s);
    if (c) {
      shared++;
      counts.set(s, c - 1);
    }
  }
  return { common: head + tail + shared, exact: false };
}

function strayWords(input, output) {
  const known = new Set(input.filter((w) => SYNTAX.test(w)));
  return output.filter((w) => SYNTAX.test(w) && !known.has(w)).length;
}

const aspects = ['words', 'blocks', 'links'];

// The tokens only one side holds, as multisets.
function onlyOnOneSide(input, output) {
  const left = new Map();
  for (const s of input) left.set(s, (left.get(s) || 0) + 1);
  const added = [];
  for (const s of output) {
    const c = left.get(s);
    if (c) left.set(s, c - 1);
    else added.push(s);
  }
  const lost = [];
  for (const [s, c] of left) for (let i = 0; i < c; i++) lost.push(s);
  return { lost, added };
}

// The kind of a block or link token, for the tally of differences by kind.
function kindOf(token) {
  const word = token.split(' ', 1)[0];
  if (/^h[1-6]$/.test(word)) return 'heading';
  if (['ul{', 'ol{', 'li'].includes(word)) return 'list';
  if (['table{', 'tr', 'cell'].includes(word)) return 'table';
  if (word === 'quote{') return 'quote';
  if (word === '}') return 'end of list, quote or table';
  return word;
}

// With FIDELITY_SHOW set to part of a page's path, the tokens that only one side holds are
// printed to stderr for that page.
function showDifferences(page, tool, input, output) {
  for (const aspect of aspects) {
    const { lost, added } = onlyOnOneSide(input[aspect], output[aspect]);
    if (lost.length || added.length) process.stderr.write(`${tool} ${aspect} ${page}\n  lost:  ${JSON.stringify(lost)}\n  added: ${JSON.stringify(added)}\n`);
  }
}

const [listFile, outDir, ...tools] = process.argv.slice(2);
const pages = fs.readFileSync(listFile, 'utf8').split('\n').filter((line) => line.length > 0);
const totals = {};
for (const tool of tools) {
  totals[tool] = { pages: 0, stray: 0, approx: 0, failed: 0, kinds: new Map() };
  for (const aspect of aspects) totals[tool][aspect] = { input: 0, output: 0, common: 0, same: 0 };
}
const rows = [['page', 'tool', ...aspects.flatMap((a) => [`${a}_in`, `${a}_out`, `${a}_common`]), 'stray'].join('\t')];
pages.forEach((page, index) => {
  const input = reduce(fs.readFileSync(page, 'utf8'));
  for (const tool of tools) {
    const file = path.join(outDir, tool, `${index + 1}.html`);
    const total = totals[tool];
    total.pages++;
    if (!fs.existsSync(file)) {
      total.failed++;
      continue;
    }
    const output = reduce(fs.readFileSync(file, 'utf8'), input.base);
    const row = [page, tool];
    for (const aspect of aspects) {
      const { common, exact } = commonLength(input[aspect], output[aspect]);
      if (!exact) total.approx++;
      const t = total[aspect];
      t.input += input[aspect].length;
      t.output += output[aspect].length;
      t.common += common;
      if (common === input[aspect].length && common === output[aspect].length) t.same++;
      row.push(input[aspect].length, output[aspect].length, common);
    }
    if (process.env.FIDELITY_SHOW && page.includes(process.env.FIDELITY_SHOW)) showDifferences(page, tool, input, output);
    for (const aspect of ['blocks', 'links']) {
      const { lost, added } = onlyOnOneSide(input[aspect], output[aspect]);
      for (const [list, side] of [[lost, 0], [added, 1]]) {
        for (const token of list) {
          const kind = kindOf(token);
          const tally = total.kinds.get(kind) || [0, 0, 0];
          tally[side]++;
          total.kinds.set(kind, tally);
        }
      }
      for (const token of input[aspect]) {
        const kind = kindOf(token);
        const tally = total.kinds.get(kind) || [0, 0, 0];
        tally[2]++;
        total.kinds.set(kind, tally);
      }
    }
    const stray = strayWords(input.words, output.words);
    total.stray += stray;
    row.push(stray);
    rows.push(row.join('\t'));
  }
});
fs.writeFileSync(path.join(outDir, 'pages.tsv'), `${rows.join('\n')}\n`);

const pct = (x, y) => (y === 0 ? '-' : `${((100 * x) / y).toFixed(1)}%`);
const lines = [
  `| converter | pages | words kept | words added | pages with equal words | blocks kept | blocks added | pages with equal blocks | links kept | links added | pages with equal links | stray syntax words |`,
  `| :--- | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: |`,
];
for (const tool of tools) {
  const t = totals[tool];
  const cells = [tool, t.pages - t.failed];
  for (const aspect of aspects) {
    const a = t[aspect];
    cells.push(pct(a.common, a.input), pct(a.output - a.common, a.output), `${a.same}`);
  }
  cells.push(t.stray);
  lines.push(`| ${cells.join(' | ')} |`);
}
lines.push('', 'Block and link tokens only one side holds, by kind (lost: in the input only; added: in the output only; of the input\'s count):', '');
const kinds = [...new Set(tools.flatMap((tool) => [...totals[tool].kinds.keys()]))].sort();
lines.push(`| kind | input | ${tools.map((tool) => `${tool} lost | ${tool} added`).join(' | ')} |`);
lines.push(`| :--- | ---: | ${tools.map(() => '---: | ---:').join(' | ')} |`);
for (const kind of kinds) {
  const count = Math.max(...tools.map((tool) => (totals[tool].kinds.get(kind) || [0, 0, 0])[2]));
  lines.push(`| ${kind} | ${count} | ${tools.map((tool) => (totals[tool].kinds.get(kind) || [0, 0, 0]).slice(0, 2).join(' | ')).join(' | ')} |`);
}
const approx = tools.filter((tool) => totals[tool].approx > 0).map((tool) => `${tool}: ${totals[tool].approx}`);
if (approx.length) lines.push('', `Comparisons estimated by multiset intersection (edit distance over the cap): ${approx.join(', ')}.`);
fs.writeFileSync(path.join(outDir, 'summary.md'), `${lines.join('\n')}\n`);
process.stdout.write(`${lines.join('\n')}\n`);
