// The run of the translator in the working directory, stage by stage.
#pragma once

/// Runs every stage on the files of the working directory; 0 on every path.
int Run_translation();
