// A diagram made by a script, to simulate (scicos_simulate(scs_m, list(),
// "nw")) or to open in Xcos's editor (xcos(scs_m)):
//   scs_m = portavo_xcos_diagram(blocks, links, final_time)
// `blocks` is a list of blocks (portavo_xcos_block, portavo_xcos_clock);
// `links` has one row a link: [from block, its output, to block, its input,
// 1 for data or 5 for activation events], blocks numbered as in the list.
// The blocks are laid out left to right, for the editor.
function scs_m = portavo_xcos_diagram(blocks, links, final_time)
    loadXcosLibs();
    scs_m = scicos_diagram();
    scs_m.props.tf = final_time;
    for k = 1:length(blocks)
        blk = blocks(k);
        blk.graphics.orig = [40 + 120 * modulo(k - 1, 6), -40 - 100 * floor((k - 1) / 6)];
        blk.graphics.sz = [60 40];
        scs_m.objs(k) = blk;
    end
    for k = 1:size(links, 1)
        kind = [1 1];
        if links(k, 5) == 5 then kind = [5 -1]; end
        scs_m.objs($ + 1) = scicos_link(xx = [0; 0], yy = [0; 0], ct = kind, ..
                                        from = [links(k, 1) links(k, 2) 0], to = [links(k, 3) links(k, 4) 1]);
    end
endfunction
