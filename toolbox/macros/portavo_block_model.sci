// The settings that every portavo block has (port, baud rate, line format,
// terminator), checked and laid out as the blocks' computational functions
// read them (blocks/block_parameters.h in the library): rpar starts with
// [baud; timeout], opar with list(port, format, terminator), each text as
// uint8 bytes ended by a zero. Returns the model, and "" or why a setting
// is wrong; PORTAVO_QUERY, PORTAVO_RECEIVE and PORTAVO_SEND call it.
function [model, problem] = portavo_block_model(model, port, baud, line_format, terminator, timeout)
    problem = "";
    if size(port, "*") <> 1 | stripblanks(port) == "" then
        problem = "The port must be named: a device path, usb://VID:PID, tcp://host:port or rfc2217://host:port.";
    elseif size(baud, "*") <> 1 | baud < 1 | baud <> floor(baud) then
        problem = "The baud rate must be a positive integer.";
    elseif isempty(regexp(convstr(line_format, "u"), "/^[5-8][NEOMS](1|1\.5|2)$/")) then
        problem = "The line format must be data bits 5 to 8, parity N, E, O, M or S, and stop bits 1, 1.5 or 2 (e.g. 8N1).";
    elseif ~or(convstr(terminator, "u") == ["LF" "CR" "CR/LF"]) & isempty(regexp(terminator, "/^[0-9]{1,3}$/")) then
        problem = "The terminator must be LF, CR, CR/LF or a byte value 0 to 255.";
    elseif ~or(convstr(terminator, "u") == ["LF" "CR" "CR/LF"]) & evstr(terminator) > 255 then
        problem = "The terminator must be LF, CR, CR/LF or a byte value 0 to 255.";
    elseif size(timeout, "*") <> 1 | ~(timeout > 0 & timeout <= 3600) then
        problem = "The timeout must be more than 0 s and at most 3600 s.";
    end
    model.rpar = [baud; timeout];
    model.opar = list(portavo_block_text(port), portavo_block_text(convstr(line_format, "u")), portavo_block_text(terminator));
endfunction

// A text as a block's parameter: its bytes and a zero.
function bytes = portavo_block_text(text)
    bytes = uint8([ascii(text) 0]);
endfunction

// A byte sequence (a frame's header) as a block's parameter: [count, bytes];
// "" or why it is no sequence of bytes.
function [bytes, problem] = portavo_block_bytes(values)
    problem = "";
    bytes = uint8(0);
    if isempty(values) then return; end
    if type(values) <> 1 | ~isreal(values) | or(values <> floor(values)) | or(values < 0 | values > 255) | size(values, "*") > 255 then
        problem = "The header must be a row of at most 255 byte values 0 to 255, or [].";
        return;
    end
    bytes = uint8([size(values, "*") matrix(values, 1, -1)]);
endfunction

// "" when `kind` is "text" or a type that pack_serial and unpack_serial take.
function problem = portavo_block_kind(kind)
    problem = "";
    if kind == "text" then return; end
    if execstr("pack_serial(0, kind);", "errcatch") <> 0 then
        problem = "The data must be ""text"" or a type of pack_serial: " + lasterror();
    end
endfunction
