// A stand-in Scilab DLL holds nothing but exports forwarded to the stand-in
// host (see its .def); this file only gives the linker an object to start from.
