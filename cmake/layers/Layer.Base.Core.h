// The marker of layer Base.Core, which stands on Platform: its headers include it.
