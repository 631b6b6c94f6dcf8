// Readability.js (npm @mozilla/readability) on linkedom's DOM, run as a black box on the pages
// bench/extract.sh times moxdom on: per page, the best of N runs of the DOM parse and, on a
// fresh parse each time (Readability changes the document it reads), of the extraction.
//
//   node bench/readability.mjs MODULES_DIR PAGES_DIR PRED_JSON REPEATS
//
// MODULES_DIR holds node_modules with both packages (extract.sh installs them into a scratch
// folder). Writes the article text of each page to PRED_JSON in score.py's form and prints
// the summed times in the form bench_extract prints its own.
import { createRequire } from "node:module";
import { readdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";

const [modules, pages, predFile, repeatsArg] = process.argv.slice(2);
const require = createRequire(join(modules, "node_modules") + "/");
const { parseHTML } = require("linkedom");
const { Readability } = require("@mozilla/readability");
const repeats = Math.max(1, Number(repeatsArg) || 5);

const seconds = (start) => Number(process.hrtime.bigint() - start) / 1e9;
let parseTotal = 0;
let extractTotal = 0;
let failed = 0;
const predictions = {};
const names = readdirSync(pages).filter((name) => name.endsWith(".html")).sort();
for (const name of names) {
  const html = readFileSync(join(pages, name), "utf8");
  let bestParse = Infinity;
  let bestExtract = Infinity;
  let text = "";
  for (let run = 0; run < repeats; run++) {
    let start = process.hrtime.bigint();
    const { document } = parseHTML(html);
    bestParse = Math.min(bestParse, seconds(start));
    start = process.hrtime.bigint();
    let article = null;
    try {
      article = new Readability(document).parse();
    } catch {
      article = null;
    }
    bestExtract = Math.min(bestExtract, seconds(start));
    if (run === 0) {
      if (!article) failed++;
      text = article && article.textContent ? article.textContent : "";
    }
  }
  parseTotal += bestParse;
  extractTotal += bestExtract;
  predictions[name.replace(/\.html$/, "")] = { articleBody: text };
}
writeFileSync(predFile, JSON.stringify(predictions));
console.log(`pages: ${names.length}  no article: ${failed}`);
console.log(`parse: ${parseTotal.toFixed(4)} s  extraction: ${extractTotal.toFixed(4)} s`);
console.log(`extraction / parse: ${(extractTotal / parseTotal).toFixed(4)}`);
