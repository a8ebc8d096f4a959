// A text as a block's parameter: its bytes and a zero.
function bytes = portavo_block_text(text)
    bytes = uint8([ascii(text) 0]);
endfunction
