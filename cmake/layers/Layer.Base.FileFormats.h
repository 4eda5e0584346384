// The marker of layer Base.FileFormats, which stands on Base.Files: its headers include it.
