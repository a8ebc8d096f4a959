// Opens a diagram made by a script in Xcos's editor (desktop Scilab):
//   portavo_xcos_open(scs_m)
// Scilab 6 opens it with xcos(scs_m). Scilab 2024.1 (Debian 13's) opens an
// empty diagram for xcos(scs_m); a diagram saved to a file opens whole, so
// it is saved to TMPDIR/<title>.zcos and that file opened.
function portavo_xcos_open(scs_m)
    version = getversion("scilab");
    if version(1) < 2023 then
        xcos(scs_m);
        return;
    end
    title = scs_m.props.title(1);
    if title == "" then title = "diagram"; end
    file = TMPDIR + "/" + strsubst(title, "/", "_") + ".zcos";
    xcosDiagramToScilab(file, scs_m);
    xcos(file);
endfunction
