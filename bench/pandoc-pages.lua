-- pandoc's reader and GFM writer on every page of a list, in one pandoc process: a Lua filter
-- that ignores the document it is given. Run as
--   pandoc -f markdown -t plain --lua-filter bench/pandoc-pages.lua /dev/null \
--     -M pages=LIST -M times=OUT
-- OUT gets "path<TAB>seconds" per page: processor time of reading and writing that page
-- (os.clock), after one untimed pass over the first pages to warm up.
function Pandoc(doc)
  local list = pandoc.utils.stringify(doc.meta.pages)
  local out = io.open(pandoc.utils.stringify(doc.meta.times), "w")
  local pages = {}
  for line in io.lines(list) do
    local f = io.open(line, "rb")
    pages[#pages + 1] = { path = line, html = f:read("a") }
    f:close()
  end
  for i = 1, math.min(5, #pages) do
    pandoc.write(pandoc.read(pages[i].html, "html"), "gfm")
  end
  for _, page in ipairs(pages) do
    local start = os.clock()
    pandoc.write(pandoc.read(page.html, "html"), "gfm")
    out:write(page.path, "\t", string.format("%.6f", os.clock() - start), "\n")
  end
  out:close()
  return doc
end
