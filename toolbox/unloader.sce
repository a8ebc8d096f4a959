// Unloads the portavo toolbox (its commands stay registered: see etc/portavo.quit).
exec(get_absolute_file_path("unloader.sce") + "etc" + filesep() + "portavo.quit", -1);
clear portavolib;
