// css-select on parse5 trees: the independent engine that bench/select.R times moxdom against
// and that tools/selector-diff.R checks moxdom's answers with. Run as a black box through two
// commands, both reading a manifest of pages (group TAB path per line) and a file of selectors
// (one per line):
//
//   node bench/css_select.mjs time  MANIFEST SELECTORS REPEATS OUTPUT
//     parses every page once, makes one untimed pass, then REPEATS timed passes; each pass
//     runs every selector over every page. OUTPUT lines:
//       time  selector_index  repeat  seconds  matches
//
//   node bench/css_select.mjs match MANIFEST SELECTORS OUTPUT
//     for every page the element names in document order, then each selector's matches as
//     0-based positions in that order. OUTPUT lines:
//       names  page_index  name name ...
//       match  page_index  selector_index  count  position,position,...
//       error  selector_index  message
//
// Template contents are not descended into by css-select (the content fragment is not an
// element), so positions count the elements a selection can reach from the document.
import { readFileSync, writeFileSync } from "node:fs";
import { parse } from "parse5";
import { adapter } from "parse5-htmlparser2-tree-adapter";
import { compile, selectAll } from "css-select";

const [command, manifestPath, selectorsPath, ...rest] = process.argv.slice(2);
if (!["time", "match"].includes(command) || !manifestPath || !selectorsPath) {
  console.error("usage: node css_select.mjs time|match MANIFEST SELECTORS [REPEATS] OUTPUT");
  process.exit(2);
}

const pages = readFileSync(manifestPath, "utf8")
  .split("\n")
  .filter((line) => line.length > 0)
  .map((line) => line.split("\t")[1]);
const selectors = readFileSync(selectorsPath, "utf8")
  .split("\n")
  .filter((line) => line.length > 0);
const documents = pages.map((path) => parse(readFileSync(path, "utf8"), { treeAdapter: adapter }));

// Compiles each selector once, as a caller that reuses a selector would; a selector that
// css-select refuses keeps the error message instead.
const compiled = selectors.map((selector) => {
  try {
    return compile(selector);
  } catch (error) {
    return { error: String(error.message).replace(/[\t\n]/g, " ") };
  }
});

function runPass(record) {
  compiled.forEach((query, index) => {
    if (query.error) return;
    const started = process.hrtime.bigint();
    let matches = 0;
    for (const document of documents) matches += selectAll(query, document).length;
    record(index, Number(process.hrtime.bigint() - started) / 1e9, matches);
  });
}

const lines = [];
if (command === "time") {
  const repeats = Number(rest[0]);
  runPass(() => {});
  for (let repeat = 1; repeat <= repeats; repeat++) {
    runPass((index, seconds, matches) => lines.push(["time", index + 1, repeat, seconds, matches].join("\t")));
  }
  writeFileSync(rest[1], lines.join("\n") + "\n");
} else {
  compiled.forEach((query, index) => {
    if (query.error) lines.push(["error", index + 1, query.error].join("\t"));
  });
  documents.forEach((document, pageIndex) => {
    const elements = selectAll("*", document);
    const position = new Map(elements.map((element, k) => [element, k]));
    lines.push(["names", pageIndex + 1, elements.map((element) => element.name).join(" ")].join("\t"));
    compiled.forEach((query, index) => {
      if (query.error) return;
      const found = selectAll(query, document).map((element) => position.get(element));
      lines.push(["match", pageIndex + 1, index + 1, found.length, found.join(",")].join("\t"));
    });
  });
  writeFileSync(rest[0], lines.join("\n") + "\n");
}
