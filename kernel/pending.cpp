// Empty stand-ins for the subsystems that are still to come.
