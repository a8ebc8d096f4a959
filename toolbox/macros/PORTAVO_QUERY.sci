// The portavo query block: at each activation it sends a text line (e.g.
// MEAS:VOLT?) to a serial device and outputs the numbers of its answer.
// Output 1: the answer's first n numbers; output 2: the status, 0 for a new
// answer, 1 for no answer in time, 2 for an answer without the numbers
// (those two only when the block holds its last values rather than stopping
// the simulation). Its computational function is portavo_query_block.
function [x, y, typ] = PORTAVO_QUERY(job, arg1, arg2)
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
            [ok, port, baud, line_format, terminator, query, n, timeout, hold, exprs] = scicos_getvalue(..
            "Set the portavo query block''s parameters", ..
            ["Port (device path, usb://VID:PID, tcp://host:port, rfc2217://host:port)";
             "Baud rate";
             "Line format (8N1, 7E1, ...)";
             "Terminator (LF, CR, CR/LF or a byte value)";
             "Query (a text line)";
             "Number of values in the answer";
             "Timeout (s)";
             "On a timeout or an answer without numbers: 0 stop with an error, 1 hold the last values"], ..
            list("str", 1, "vec", 1, "str", 1, "str", 1, "str", 1, "vec", 1, "vec", 1, "vec", 1), exprs);
            if ~ok then break; end
            [model, problem] = portavo_block_model(model, port, baud, line_format, terminator, timeout);
            if problem == "" & (size(n, "*") <> 1 | n < 1 | n <> floor(n)) then
                problem = "The number of values must be a positive integer.";
            end
            if problem == "" & query == "" then
                problem = "The query must not be empty.";
            end
            if problem == "" & ~or(hold == [0 1]) then
                problem = "On a timeout: 0 (stop with an error) or 1 (hold the last values).";
            end
            if problem <> "" then
                message(problem);
                ok = %f;
            end
            if ok then
                [model, graphics, ok] = check_io(model, graphics, [], [n; 1], 1, []);
            end
            if ok then
                model.rpar = [model.rpar; hold];
                model.ipar = n;
                model.opar($ + 1) = portavo_block_text(query);
                graphics.exprs = exprs;
                x.graphics = graphics;
                x.model = model;
                break;
            end
        end

    case "define" then
        exprs = ["/dev/ttyUSB0"; "9600"; "8N1"; "LF"; "MEAS:VOLT?"; "1"; "2"; "0"];
        model = scicos_model();
        model.sim = list("portavo_query_block", 4);
        model.in = [];
        model.out = [1; 1];
        model.out2 = [1; 1];
        model.outtyp = [1; 1];
        model.evtin = 1;
        model.evtout = [];
        [model, problem] = portavo_block_model(model, exprs(1), 9600, exprs(3), exprs(4), 2);
        model.rpar = [model.rpar; 0];
        model.ipar = 1;
        model.opar($ + 1) = portavo_block_text(exprs(5));
        model.blocktype = "d";
        model.dep_ut = [%f %f];
        gr_i = [];
        x = standard_define([4 2], model, exprs, gr_i);
        x.graphics.style = "blockWithLabel;displayedLabel=Query<br>%5$s";
    end
endfunction
