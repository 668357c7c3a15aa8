// The one process-wide binding of each kind through which the framework
// reaches what the widgets above it provide. The widgets install it at start;
// until then every field holds its empty default.
#pragma once

template <class T> T& InstalledBinding()
{
    static T binding;
    return binding;
}

// Installs binding and answers the one it replaces, so a caller can put it
// back.
template <class T> T InstallBinding(const T& binding)
{
    T previous = InstalledBinding<T>();
    InstalledBinding<T>() = binding;
    return previous;
}
