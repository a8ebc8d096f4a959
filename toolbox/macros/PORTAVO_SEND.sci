// The portavo send block: at each activation it writes its input (n values)
// to a serial device, as one text line (each value in a printf format, e.g.
// %g or %.3f, joined by a separator, then the terminator) or as binary (an
// optional header, then each value as a type of pack_serial). Its
// computational function is portavo_send_block.
function [x, y, typ] = PORTAVO_SEND(job, arg1, arg2)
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
            [ok, port, baud, line_format, terminator, kind, n, value_format, separator, header, exprs] = scicos_getvalue(..
            "Set the portavo send block''s parameters", ..
            ["Port (device path, usb://VID:PID, tcp://host:port, rfc2217://host:port)";
             "Baud rate";
             "Line format (8N1, 7E1, ...)";
             "Terminator of text lines (LF, CR, CR/LF or a byte value)";
             "Data: text, or a binary type of pack_serial (int16, float32be, ...)";
             "Number of values";
             "Format of each value in a text line (%g, %.3f, ...)";
             "Separator of the values in a text line";
             "Header of a binary frame (bytes, e.g. [170 85], or [])"], ..
            list("str", 1, "vec", 1, "str", 1, "str", 1, "str", 1, "vec", 1, "str", 1, "str", 1, "vec", -1), exprs);
            if ~ok then break; end
            [model, problem] = portavo_block_model(model, port, baud, line_format, terminator, 1);
            if problem == "" & (size(n, "*") <> 1 | n < 1 | n <> floor(n)) then
                problem = "The number of values must be a positive integer.";
            end
            if problem == "" then problem = portavo_block_kind(kind); end
            if problem == "" & kind == "text" & execstr("msprintf(value_format, 1.5);", "errcatch") <> 0 then
                problem = "The format of each value must convert one real (%g, %.3f, %e, ...).";
            end
            header_bytes = uint8(0);
            if problem == "" then [header_bytes, problem] = portavo_block_bytes(header); end
            if problem <> "" then
                message(problem);
                ok = %f;
            end
            if ok then
                [model, graphics, ok] = check_io(model, graphics, n, [], 1, []);
            end
            if ok then
                model.ipar = n;
                model.opar($ + 1) = portavo_block_text(kind);
                model.opar($ + 1) = portavo_block_text(value_format);
                model.opar($ + 1) = portavo_block_text(separator);
                model.opar($ + 1) = header_bytes;
                graphics.exprs = exprs;
                x.graphics = graphics;
                x.model = model;
                break;
            end
        end

    case "define" then
        exprs = ["/dev/ttyUSB0"; "9600"; "8N1"; "LF"; "text"; "1"; "%g"; ","; "[]"];
        model = scicos_model();
        model.sim = list("portavo_send_block", 4);
        model.in = 1;
        model.in2 = 1;
        model.intyp = 1;
        model.out = [];
        model.evtin = 1;
        model.evtout = [];
        [model, problem] = portavo_block_model(model, exprs(1), 9600, exprs(3), exprs(4), 1);
        model.ipar = 1;
        model.opar($ + 1) = portavo_block_text("text");
        model.opar($ + 1) = portavo_block_text("%g");
        model.opar($ + 1) = portavo_block_text(",");
        model.opar($ + 1) = uint8(0);
        model.blocktype = "d";
        model.dep_ut = [%f %f];
        gr_i = [];
        x = standard_define([4 2], model, exprs, gr_i);
        x.graphics.style = "blockWithLabel;displayedLabel=Send<br>%5$s";
    end
endfunction
