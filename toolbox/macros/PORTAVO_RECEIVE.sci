// The portavo receive block: at each activation it outputs the newest values
// that a serial device sent, without waiting for any: from text lines (n
// columns separated by commas, spaces or tabs) or binary frames (an optional
// header, then n values of a type of unpack_serial). Output 1: the values,
// held while nothing new comes; output 2: 1 when they are new, else 0. Its
// computational function is portavo_receive_block.
function [x, y, typ] = PORTAVO_RECEIVE(job, arg1, arg2)
    x = [];
    y = [];
    typ = [];
    select job
    case "set" then
        x = arg1;
        graphics = arg1.graphics;
        model = arg1.model;
        exprs = graphics.exprs;
        while %t do
            [ok, port, baud, line_format, terminator, kind, n, header, exprs] = scicos_getvalue(..
            "Set the portavo receive block''s parameters", ..
            ["Port (device path, usb://VID:PID, tcp://host:port, rfc2217://host:port)";
             "Baud rate";
             "Line format (8N1, 7E1, ...)";
             "Terminator of text lines (LF, CR, CR/LF or a byte value)";
             "Data: text, or a binary type of unpack_serial (int16, float32be, ...)";
             "Number of values";
             "Header of a binary frame (bytes, e.g. [170 85], or [])"], ..
            list("str", 1, "vec", 1, "str", 1, "str", 1, "str", 1, "vec", 1, "vec", -1), exprs);
            if ~ok then break; end
            [model, problem] = portavo_block_model(model, port, baud, line_format, terminator, 1);
            if problem == "" & (size(n, "*") <> 1 | n < 1 | n <> floor(n)) then
                problem = "The number of values must be a positive integer.";
            end
            if problem == "" then problem = portavo_block_kind(kind); end
            header_bytes = uint8(0);
            if problem == "" then [header_bytes, problem] = portavo_block_bytes(header); end
            if problem <> "" then
                message(problem);
                ok = %f;
            end
            if ok then
                [model, graphics, ok] = check_io(model, graphics, [], [n; 1], 1, []);
            end
            if ok then
                model.ipar = n;
                model.opar($ + 1) = portavo_block_text(kind);
                model.opar($ + 1) = header_bytes;
                graphics.exprs = exprs;
                x.graphics = graphics;
                x.model = model;
                break;
            end
        end

    case "define" then
        exprs = ["/dev/ttyUSB0"; "9600"; "8N1"; "LF"; "text"; "1"; "[]"];
        model = scicos_model();
        model.sim = list("portavo_receive_block", 4);
        model.in = [];
        model.out = [1; 1];
        model.out2 = [1; 1];
        model.outtyp = [1; 1];
        model.evtin = 1;
        model.evtout = [];
        [model, problem] = portavo_block_model(model, exprs(1), 9600, exprs(3), exprs(4), 1);
        model.ipar = 1;
        model.opar($ + 1) = portavo_block_text("text");
        model.opar($ + 1) = uint8(0);
        model.blocktype = "d";
        model.dep_ut = [%f %f];
        gr_i = [];
        x = standard_define([4 2], model, exprs, gr_i);
        x.graphics.style = "blockWithLabel;displayedLabel=Receive<br>%5$s";
    end
endfunction
