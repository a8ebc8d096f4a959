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
