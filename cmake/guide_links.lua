-- The guides link to each other by their Markdown names; in the package they are HTML files,
-- and the links say so: both the target and a text that names the file.
local function html_name(name)
  return (name:gsub("^(README%-%a%a)%.md$", "%1.html"))
end

function Link(link)
  link.target = html_name(link.target)
  link.content = pandoc.walk_inline(pandoc.Span(link.content), {
    Str = function(text)
      text.text = html_name(text.text)
      return text
    end,
  }).content
  return link
end
