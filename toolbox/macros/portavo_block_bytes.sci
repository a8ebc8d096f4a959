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
