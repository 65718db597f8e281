-- A reference page read as a manual page: its title line is the page's name (given apart), its
-- sections are the page's second-level headings, and links to other pages read as their text.
function Header(heading)
  if heading.level == 1 then
    return {}
  end
  heading.level = heading.level - 1
  return heading
end

function Link(link)
  return link.content
end

function Image()
  return {}
end

-- A table's wide cells (routes, JSON) cannot be set in a terminal's width: each row becomes a
-- tagged paragraph, its first cell the tag and the others the paragraph.
function Table(tbl)
  local items = {}
  for _, body in ipairs(tbl.bodies) do
    for _, row in ipairs(body.body) do
      local term = pandoc.utils.blocks_to_inlines(row.cells[1].contents)
      local definition = {}
      for i = 2, #row.cells do
        for _, block in ipairs(row.cells[i].contents) do
          table.insert(definition, block)
        end
      end
      table.insert(items, {term, {definition}})
    end
  end
  return pandoc.DefinitionList(items)
end
