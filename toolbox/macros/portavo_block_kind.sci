// "" when `kind` is "text" or a type that pack_serial and unpack_serial take.
function problem = portavo_block_kind(kind)
    problem = "";
    if kind == "text" then return; end
    if execstr("pack_serial(0, kind);", "errcatch") <> 0 then
        problem = "The data must be ""text"" or a type of pack_serial: " + lasterror();
    end
endfunction
