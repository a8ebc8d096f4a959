// Prints a help page of portavo on the console, for Scilab sessions without
// the help browser (scilab-cli: "The help browser is disabled in NWNI mode."):
//   portavo_help("open_serial")   the page of open_serial
//   portavo_help()                the pages there are, one line each
// The pages are the toolbox's help/en_US/<name>.xml, the same that the help
// browser shows.
function portavo_help(name)
    [macros, macros_path] = libraryinfo("portavolib");
    folder = fullpath(macros_path + "/../help/en_US") + filesep();
    if argn(2) == 0 then
        files = gsort(basename(listfiles(folder + "*.xml")), "g", "i");
        mprintf("portavo help pages: portavo_help(""<name>"") prints one.\n");
        for f = files'
            doc = xmlRead(folder + f + ".xml");
            purpose = portavo_help_nodes(doc, "//db:refpurpose");
            mprintf("  %-16s %s\n", f, portavo_help_flat(purpose(1).content));
            xmlDelete(doc);
        end
        return;
    end
    if type(name) <> 10 | size(name, "*") <> 1 then
        error(msprintf("portavo_help: Wrong type for input argument #1: A string expected."));
    end
    file = folder + name + ".xml";
    if ~isfile(file) then
        error(msprintf("portavo_help: No help page for ""%s"": portavo_help() lists the pages.", name));
    end
    doc = xmlRead(file);
    names = portavo_help_nodes(doc, "//db:refname");
    purpose = portavo_help_nodes(doc, "//db:refpurpose");
    mprintf("\n%s - %s\n", portavo_help_flat(names(1).content), portavo_help_flat(purpose(1).content));
    sections = portavo_help_nodes(doc, "/db:refentry/db:refsynopsisdiv | /db:refentry/db:refsection");
    for i = 1:sections.size
        portavo_help_section(sections(i));
    end
    mprintf("\n");
    xmlDelete(doc);
endfunction

function nodes = portavo_help_nodes(where, path)
    nodes = xmlXPath(where, path, ["db", "http://docbook.org/ns/docbook"]);
endfunction

// The text of an element on one line: blanks and line breaks made single spaces.
function text = portavo_help_flat(text)
    text = stripblanks(strcat(text, " "));
    text = strsubst(text, "/\s+/", " ", "r");
endfunction

// Prints text in lines of at most 78 columns: the first after `first`, the
// others after `indent` spaces.
function portavo_help_wrap(text, indent, first)
    if argn(2) < 3 then
        first = part(" ", ones(1, indent));
    end
    words = tokens(portavo_help_flat(text), " ");
    line = "";
    lead = first;
    for w = words'
        if line <> "" & length(lead) + length(line) + 1 + length(w) > 78 then
            mprintf("%s%s\n", lead, line);
            lead = part(" ", ones(1, indent));
            line = w;
        elseif line == "" then
            line = w;
        else
            line = line + " " + w;
        end
    end
    if line <> "" then
        mprintf("%s%s\n", lead, line);
    end
endfunction

// A section: its title, then its blocks (paragraphs, lists, code) in order.
function portavo_help_section(section)
    blocks = portavo_help_nodes(section, "*");
    for i = 1:blocks.size
        node = blocks(i);
        if node.name == "title" then
            mprintf("\n%s\n", portavo_help_flat(node.content));
        else
            if i > 2 then
                mprintf("\n");  // a blank line between paragraphs
            end
            portavo_help_block(node, 4);
        end
    end
endfunction

function portavo_help_block(node, indent)
    pad = part(" ", ones(1, indent));
    select node.name
    case "synopsis" then
        portavo_help_code(node.content, indent);
    case "programlisting" then
        portavo_help_code(node.content, indent);
    case "screen" then
        portavo_help_code(node.content, indent);  // what a program shows, kept as it is
    case "variablelist" then
        entries = portavo_help_nodes(node, "db:varlistentry");
        for j = 1:entries.size
            terms = portavo_help_nodes(entries(j), "db:term");
            for k = 1:terms.size
                mprintf("%s%s\n", pad, portavo_help_flat(terms(k).content));
            end
            items = portavo_help_nodes(entries(j), "db:listitem/*");
            for k = 1:items.size
                portavo_help_block(items(k), indent + 4);
            end
        end
    case "itemizedlist" then
        items = portavo_help_nodes(node, "db:listitem");
        for j = 1:items.size
            portavo_help_wrap(items(j).content, indent + 2, pad + "- ");
        end
    case "simplelist" then
        members = portavo_help_nodes(node, "db:member");
        seen = [];
        for j = 1:members.size
            seen($ + 1) = portavo_help_flat(members(j).content);
        end
        portavo_help_wrap(strcat(seen, ", "), indent);
    else
        portavo_help_wrap(node.content, indent);
    end
endfunction

// Code as it is written, without the blank lines around it and the
// indentation that all its lines share.
function portavo_help_code(text, indent)
    lines = strsplit(strcat(text, ascii(10)), "/\n/");  // a raw line feed is no pattern for Scilab 2024
    kept = find(stripblanks(lines) <> "");
    if kept == [] then
        return;
    end
    lines = lines(min(kept):max(kept));
    written = lines(stripblanks(lines) <> "");
    shared = min(length(written) - length(strsubst(written, "/^\s+/", "", "r")));
    for j = 1:size(lines, "*")
        mprintf("%s%s\n", part(" ", ones(1, indent)), part(lines(j), shared + 1:length(lines(j))));
    end
endfunction
