// Loads the portavo toolbox: exec() this file, or let ATOMS do it.
exec(get_absolute_file_path("loader.sce") + "etc" + filesep() + "portavo.start", -1);
