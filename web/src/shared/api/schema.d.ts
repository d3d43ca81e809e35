// Generated from `pellucine openapi` by scripts/gen-api.mjs. Do not edit;
// run `npm run gen` after changing the server's operations.

export interface paths {
    "/api/activity": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        /**
         * What is playing now
         * @description Admins see every play; other users see their own, or everyone's (without addresses) when the household setting is on.
         */
        get: operations["getActivity"];
        put?: never;
        post?: never;
        delete?: never;
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/activity/{playId}/stop": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        get?: never;
        put?: never;
        /**
         * Stop someone's play (admin)
         * @description Stops the play's transcoder and refuses it further bytes; the player exits and shows the message.
         */
        post: operations["stopPlay"];
        delete?: never;
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/auth/confirm": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        get?: never;
        put?: never;
        /** Confirm your password for sensitive admin actions for ten minutes */
        post: operations["confirmPassword"];
        delete?: never;
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/auth/login": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        get?: never;
        put?: never;
        /**
         * Sign in
         * @description 401 for a wrong name or password alike; 429 with Retry-After after repeated failures for a name or from an address. While sign-in protection is on (/auth/status has a challenge: Cloudflare Turnstile or Google reCAPTCHA) every password sign-in needs challengeToken (or turnstileToken): 403 when it does not pass, 503 when the check's provider cannot be reached or, for reCAPTCHA, Google's free checks for the month are used up. Native apps cannot show the widget, so they sign in by pairing then (/auth/pair, opening linkPath in a browser on a phone).
         */
        post: operations["login"];
        delete?: never;
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/auth/logout": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        get?: never;
        put?: never;
        /**
         * Sign out
         * @description Ends the session the request was made with, whether it came as the cookie or as a bearer token.
         */
        post: operations["logout"];
        delete?: never;
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/auth/me": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        /** The signed-in user */
        get: operations["getMe"];
        put?: never;
        post?: never;
        delete?: never;
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/auth/media-token": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        get?: never;
        put?: never;
        /**
         * Get a short-lived token for media URLs
         * @description For players that cannot send a cookie or Authorization header. The token works only on media routes, expires after a few hours, and stops working when this session signs out. Session tokens are never accepted in URLs. HLS playlists fetched with a token pass it on to their segments.
         */
        post: operations["createMediaToken"];
        delete?: never;
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/auth/password": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        get?: never;
        /** Change your own password (signs out other devices) */
        put: operations["changePassword"];
        post?: never;
        delete?: never;
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/auth/sessions": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        /**
         * Signed-in browsers and devices
         * @description Your sessions, newest activity first; admins may ask for everyone's with all=true.
         */
        get: operations["listSessions"];
        put?: never;
        post?: never;
        delete?: never;
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/auth/sessions/{id}": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        get?: never;
        put?: never;
        post?: never;
        /**
         * Sign out a browser or device
         * @description Your own sessions, or anyone's for admins. Media tokens made from the session stop working too.
         */
        delete: operations["revokeSession"];
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/auth/status": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        /** Whether setup is needed and who is signed in */
        get: operations["getAuthStatus"];
        put?: never;
        post?: never;
        delete?: never;
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/backups": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        get?: never;
        put?: never;
        /** Write a backup archive into the data directory now (admin) */
        post: operations["createBackup"];
        delete?: never;
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/backups/download": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        get?: never;
        put?: never;
        /** Check password confirmation before navigating to the backup download */
        post: operations["prepareBackupDownload"];
        delete?: never;
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/events": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        /**
         * Live server events (SSE)
         * @description Streams scan and metadata-matching progress, library changes, playback activity, changes to the user's watch state/imported history and, to admins, Plex import state and seek thumbnails made as server-sent events. A ping is sent once on connect, when subscribed; after that a comment line every 15 seconds keeps the connection open.
         */
        get: operations["events"];
        put?: never;
        post?: never;
        delete?: never;
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/files/{id}": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        /** Get a video file with its full probe result */
        get: operations["getFile"];
        put?: never;
        post?: never;
        delete?: never;
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/files/{id}/candidates": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        /** Search TMDB for possible matches for a file */
        get: operations["searchFileCandidates"];
        put?: never;
        post?: never;
        delete?: never;
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/files/{id}/match": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        get?: never;
        put?: never;
        /**
         * Match a file to a TMDB item chosen by the user
         * @description Links the file to the given movie or show and locks the match so automatic matching leaves it alone.
         */
        post: operations["applyFileMatch"];
        delete?: never;
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/files/{id}/playback": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        get?: never;
        put?: never;
        /**
         * Decide how to play a file and start a session if needed
         * @description Given the client's capability profile, returns the cheapest playback mode that works: direct play of the original file, an HLS remux, an audio-only transcode, or a full transcode. HLS modes start an ffmpeg session; a new request that sends back the returned playId replaces that play's session (used for seeking), while other people watching the same file keep theirs.
         */
        post: operations["startPlayback"];
        delete?: never;
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/files/{id}/progress": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        get?: never;
        /**
         * Report the playback position of a file
         * @description Stores the position against the movie or episode(s) the file belongs to. Past the start of the final credits, or 92% of the duration without them, the item is marked watched. A trailer's reports are taken and not stored: it has no watch state.
         */
        put: operations["reportProgress"];
        post?: never;
        delete?: never;
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/files/{id}/segments": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        /** List a file's skip segments, for editing */
        get: operations["getFileSegments"];
        /**
         * Replace a file's manual skip segments and hide or restore detected ones
         * @description Manual segments win over detected ones of the same kind. A hidden detected segment stays as a suppressed row, so re-detection does not bring it back.
         */
        put: operations["putFileSegments"];
        post?: never;
        delete?: never;
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/files/{id}/subtitles/{track}": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        get?: never;
        put?: never;
        post?: never;
        /** Remove a downloaded subtitle (admins, or whoever downloaded it) */
        delete: operations["deleteSubtitle"];
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/files/{id}/subtitles/{track}/timing": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        get?: never;
        /**
         * Save how much later or earlier a subtitle track shows, for the caller or (admins) for everyone
         * @description From apiLevel 35. Any signed-in person who can play the file saves their own timing; with everyone, an admin saves it for everyone who plays the file. Decisions then carry it on the track as timingMs.
         */
        put: operations["setSubtitleTiming"];
        post?: never;
        /**
         * Remove the caller's own timing for a subtitle track: back to the one saved for everyone, else in step
         * @description From apiLevel 35. The player's Reset. A timing an admin saved for everyone stays.
         */
        delete: operations["deleteSubtitleTiming"];
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/files/{id}/subtitles/automatic": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        get?: never;
        put?: never;
        /**
         * Try one exact-file subtitle download for an opted-in active play
         * @description Call in the background after playback starts, only while automatic subtitle selection remains active. Validates the original sign-in, active play, current preferences and download permission. Searches the first preferred language and downloads only a hash match. Repeated calls share and reuse one attempt. Send cancel true after a manual subtitle choice to prevent a pending search spending quota; cancellation does not contact the provider and remains available if download permission changes. A provider download already started cannot be unspent. Provider failures return an error note without failing playback. A player must discard a late result after any manual subtitle choice, play change or sign-out. Cast and media tokens cannot call this quota-spending route.
         */
        post: operations["automaticSubtitle"];
        delete?: never;
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/files/{id}/subtitles/download": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        get?: never;
        put?: never;
        /**
         * Download a subtitle found online and keep it for the file
         * @description Spends one of the server's OpenSubtitles downloads, unless this result was downloaded for the file before. Returns the new track; select it with a new playback decision (subtitleId) or load its URL directly. 429 when the day's downloads are used up.
         */
        post: operations["downloadSubtitle"];
        delete?: never;
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/files/{id}/subtitles/search": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        /**
         * Find subtitles online for a file
         * @description Searches OpenSubtitles by the file's TMDB IDs (or its name when unmatched) and its hash. Free, and cached for a day per file and languages, so players call it in the background once playback starts. Provider failures come back in `error` with no results.
         */
        get: operations["searchSubtitles"];
        put?: never;
        post?: never;
        delete?: never;
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/health": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        /** Health check */
        get: operations["getHealth"];
        put?: never;
        post?: never;
        delete?: never;
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/home": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        /** Everything the home screen shows */
        get: operations["getHome"];
        put?: never;
        post?: never;
        delete?: never;
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/libraries": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        /** List libraries */
        get: operations["listLibraries"];
        put?: never;
        /** Add a library (admin) */
        post: operations["createLibrary"];
        delete?: never;
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/libraries/{id}": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        /** Get a library */
        get: operations["getLibrary"];
        /** Rename a library or move its first folder (admin) */
        put: operations["updateLibrary"];
        post?: never;
        /**
         * Remove a library and everything indexed from it (admin)
         * @description Files on disk are untouched. Watch history for its items is removed. Away from home it needs the password entered again (confirmPassword).
         */
        delete: operations["deleteLibrary"];
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/libraries/{id}/candidates": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        /** Search TMDB for shows or movies, by the library's type */
        get: operations["searchLibraryCandidates"];
        put?: never;
        post?: never;
        delete?: never;
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/libraries/{id}/collections": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        /**
         * A movie library's TMDB collections
         * @description The collections the library has two films of or more. Empty for a TV library. From API level 34.
         */
        get: operations["listLibraryCollections"];
        put?: never;
        post?: never;
        delete?: never;
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/libraries/{id}/collections/{collectionId}": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        /**
         * A collection's films: the library's, and the ones it lacks to request
         * @description 404 when the library has fewer than two of its films. The reply never waits on TMDB. From API level 34.
         */
        get: operations["getLibraryCollection"];
        put?: never;
        post?: never;
        delete?: never;
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/libraries/{id}/files": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        /** List the video files in a library */
        get: operations["listLibraryFiles"];
        put?: never;
        post?: never;
        delete?: never;
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/libraries/{id}/folders": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        get?: never;
        put?: never;
        /**
         * Add a folder to a library (admin)
         * @description The folder is read as a root of its own: a show's folder is the top-level folder under it. A title with a file in it and in another of the library's folders is one title. Away from home it needs the password entered again (confirmPassword). From API level 37.
         */
        post: operations["addLibraryFolder"];
        delete?: never;
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/libraries/{id}/folders/{folderId}": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        get?: never;
        put?: never;
        post?: never;
        /**
         * Remove a folder from a library (admin)
         * @description Files on disk are untouched. The folder's files leave the library; a title with no file in another of its folders is removed, with the watch history on it. 409 for the library's only folder: remove the library instead. Away from home it needs the password entered again (confirmPassword). From API level 37.
         */
        delete: operations["removeLibraryFolder"];
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/libraries/{id}/folders/{folderId}/removal": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        /**
         * What removing a folder from a library would remove (admin)
         * @description Counts for the dialog before removeLibraryFolder. Nothing changes. 409 for the library's only folder. From API level 37.
         */
        get: operations["getLibraryFolderRemoval"];
        put?: never;
        post?: never;
        delete?: never;
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/libraries/{id}/folders/move": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        /**
         * What moving folders into a library would do (admin)
         * @description Counts for the review before moveLibraryFolders. Nothing changes. Folders move together or not at all. From a library of the same type, every folder of it has to move (409 otherwise): its titles join this library's, a title both have becoming one, and it is removed. From a library of the other type, the folder's files are read again as this library's type. From API level 37.
         */
        get: operations["planLibraryFolderMove"];
        put?: never;
        /**
         * Move folders into a library (admin)
         * @description Folders move together or not at all. From a library of the same type, every folder of it has to move (409 otherwise): its titles join this library's, a title both have becoming one, and it is removed. From a library of the other type, the folder's files are read again as this library's type. From API level 37. 409 while a library involved is being scanned or matched. Away from home it needs the password entered again (confirmPassword).
         */
        post: operations["moveLibraryFolders"];
        delete?: never;
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/libraries/{id}/ignore-files": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        get?: never;
        put?: never;
        /**
         * Ignore files that are not library content, or bring them back
         * @description Ignored files are skipped by matching and left out of the unmatched count. Matching one by hand clears the flag.
         */
        post: operations["ignoreFiles"];
        delete?: never;
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/libraries/{id}/items": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        /** Browse a library's movies or shows with sorting and filters */
        get: operations["listLibraryItems"];
        put?: never;
        post?: never;
        delete?: never;
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/libraries/{id}/lineup": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        get?: never;
        put?: never;
        /**
         * Preview how files would line up with a TMDB show or movie
         * @description Saves nothing. For TV, counts per season how many files name an episode the show has on TMDB.
         */
        post: operations["lineUpFiles"];
        delete?: never;
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/libraries/{id}/match": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        get?: never;
        put?: never;
        /**
         * Match the library's files to TMDB now
         * @description Queues metadata matching for pending files; with rematch=true, unmatched and failed files are retried too. Progress is reported on the events stream.
         */
        post: operations["matchLibrary"];
        delete?: never;
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/libraries/{id}/match-files": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        get?: never;
        put?: never;
        /**
         * Match several files to a TMDB show or movie chosen by the user
         * @description Each episode is linked by the season and episode in its own name, and locked. Files whose episode is not on TMDB stay unmatched under the show. With remember, new files in the files' shared folder use the same show or movie.
         */
        post: operations["matchFiles"];
        delete?: never;
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/libraries/{id}/match-seasons": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        get?: never;
        put?: never;
        /**
         * Match files by season line-ups chosen by the user
         * @description Each file is linked to the episode its line-up places it on, and locked. A file with no place stays unmatched with the reason. With remember, new files of each season in the files' shared folder follow its line-up.
         */
        post: operations["matchSeasons"];
        delete?: never;
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/libraries/{id}/movies": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        /** List matched movies in a library */
        get: operations["listMovies"];
        put?: never;
        post?: never;
        delete?: never;
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/libraries/{id}/rows": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        /** Recently added / aired / released rows for a library */
        get: operations["getLibraryRows"];
        put?: never;
        post?: never;
        delete?: never;
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/libraries/{id}/scan": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        get?: never;
        put?: never;
        /**
         * Scan a library now
         * @description Queues a scan of the library folder. Progress is reported on the events stream.
         */
        post: operations["scanLibrary"];
        delete?: never;
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/libraries/{id}/season-lineups": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        /** List the season line-ups remembered for a library's folders */
        get: operations["listSeasonLineUps"];
        put?: never;
        post?: never;
        /**
         * Forget a remembered season line-up
         * @description Files already matched by it stay matched; new files of that season are matched by their own numbers again.
         */
        delete: operations["forgetSeasonLineUp"];
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/libraries/{id}/season-lineups/preview": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        get?: never;
        put?: never;
        /**
         * Preview where a season line-up would put each file
         * @description Saves nothing. Lists the show's seasons and the chosen season's episodes too, to choose the start from.
         */
        post: operations["previewSeasonLineUp"];
        delete?: never;
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/libraries/{id}/season-lineups/suggest": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        get?: never;
        put?: never;
        /**
         * Find the seasons TMDB numbers differently from the files, and a line-up for each
         * @description Saves nothing. A suggestion comes from one of TMDB's other episode orders, from numbers that run on into the next season, from the episode names in the files, from a later show TMDB lists the season as, or from a neighbouring season already lined up.
         */
        post: operations["suggestSeasonLineUps"];
        delete?: never;
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/libraries/{id}/shows": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        /** List matched shows in a library */
        get: operations["listShows"];
        put?: never;
        post?: never;
        delete?: never;
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/libraries/{id}/unmatched": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        /** List a library's unmatched files, grouped by the decision that fixes them */
        get: operations["listUnmatchedGroups"];
        put?: never;
        post?: never;
        delete?: never;
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/list-sources": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        /** The sources lists can be made from, and their options */
        get: operations["getMediaListSources"];
        put?: never;
        post?: never;
        delete?: never;
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/lists": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        /**
         * The signed-in person's lists and the household's
         * @description From API level 22.
         */
        get: operations["listMediaLists"];
        put?: never;
        /**
         * Make a list; its row goes at the top of the screen it was made on
         * @description Fetches it at once (for tmdb and mdblist). Members may make 25; shared lists are for admins. Sends lists.changed.
         */
        post: operations["createMediaList"];
        delete?: never;
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/lists/{id}": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        /** A list */
        get: operations["getMediaList"];
        put?: never;
        post?: never;
        /** Delete a list and its row from every screen */
        delete: operations["deleteMediaList"];
        options?: never;
        head?: never;
        /** Rename a list, change its source or limit, or share it with the household */
        patch: operations["updateMediaList"];
        trace?: never;
    };
    "/api/lists/{id}/entries": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        /**
         * Every title on a list in order, with the library's item where it has one
         * @description The list's See all page. Missing titles carry requestState when the person may request.
         */
        get: operations["listMediaListEntries"];
        put?: never;
        post?: never;
        delete?: never;
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/lists/{id}/refresh": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        get?: never;
        put?: never;
        /**
         * Fetch a list again now
         * @description 409 while a fetch runs. Imports and library lists are not fetched.
         */
        post: operations["refreshMediaList"];
        delete?: never;
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/lists/preview": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        get?: never;
        put?: never;
        /** What a list would hold, and how much of it the library has, without saving it */
        post: operations["previewMediaList"];
        delete?: never;
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/me/follows": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        /** The shows the signed-in person follows */
        get: operations["listFollows"];
        put?: never;
        post?: never;
        delete?: never;
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/me/follows/{tmdbId}": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        get?: never;
        put?: never;
        post?: never;
        /**
         * Stop following a show by its TMDB id
         * @description Works for a show that is no longer in any library, and for one not followed.
         */
        delete: operations["removeFollow"];
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/me/new-episodes": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        /**
         * Episodes that arrived for the shows the signed-in person follows
         * @description What a device notifies about. Episodes that arrived after the cursor and after the person followed the show, that they haven't finished since it arrived, with a file still present, at most 7 days ago, grouped by show. An episode arrives once, in whichever library it reaches first, and is listed only when the file it came with was added in the last 7 days (the New badge's measure); a copy in another library, or in a library removed and added again, is not new. Each episode named has a present file, in any library. An arrival waits 2 minutes before it is listed, so episodes copied in together come as one group; the cursor never passes one that is waiting, nor one a full reply left out.
         */
        get: operations["listNewEpisodes"];
        put?: never;
        post?: never;
        delete?: never;
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/me/preferences": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        /** Get the signed-in user's playback preferences */
        get: operations["getPreferences"];
        /** Change the signed-in user's playback preferences */
        put: operations["updatePreferences"];
        post?: never;
        delete?: never;
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/me/rows/{screen}": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        /**
         * Every row the signed-in person can place on a screen, in their order
         * @description Hidden rows are listed too: Add a row offers them. From API level 22.
         */
        get: operations["getRowLayout"];
        /**
         * Save the signed-in person's order of a screen's rows, and which are hidden
         * @description Rows left out keep their default place. Sends rows.changed to the person. From API level 22.
         */
        put: operations["updateRowLayout"];
        post?: never;
        /** Put a screen's rows back to the household's default for the signed-in person */
        delete: operations["resetRowLayout"];
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/me/watchlist/titles/{mediaType}/{tmdbId}": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        get?: never;
        /**
         * Save a movie or show to the person's watchlist, when they have one
         * @description The Watchlist button pressed once. With no watchlist it makes one called Watchlist (created) and saves there; with one it saves there; with two or more it saves nothing and answers 409 with the watchlists (WatchlistsConflict), and the app opens the picker. The body is saveToWatchlist's. From API level 33.
         */
        put: operations["saveToOnlyWatchlist"];
        post?: never;
        /**
         * Take a movie or show off every one of the person's watchlists
         * @description On Watchlist pressed again. Succeeds when no watchlist holds it. Sends lists.changed for each watchlist it left. From API level 33.
         */
        delete: operations["removeFromWatchlists"];
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/me/watchlists": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        /**
         * The signed-in person's watchlists
         * @description Apps read it when they start and again on rows.changed, and press Watchlist with saveToOnlyWatchlist when there is at most one, else open the picker. From API level 33.
         */
        get: operations["listWatchlists"];
        put?: never;
        /**
         * Make a watchlist
         * @description 422 when the person has 25, or another of theirs has the name. Its rows go on Home after Continue watching and New from shows you follow, and first on Movies and TV screens. Sends rows.changed to the person. From API level 33.
         */
        post: operations["createWatchlist"];
        delete?: never;
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/me/watchlists/{id}": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        get?: never;
        put?: never;
        post?: never;
        /**
         * Delete a watchlist
         * @description Its titles stay in the library; its rows leave every screen. deleteMediaList does the same. Sends rows.changed to the person. From API level 33.
         */
        delete: operations["deleteWatchlist"];
        options?: never;
        head?: never;
        /**
         * Rename a watchlist, or turn Remove titles once watched on or off
         * @description 422 for a name another of the person's watchlists has. Another person's watchlist is not found, for admins too. Sends rows.changed to the person. From API level 33.
         */
        patch: operations["updateWatchlist"];
        trace?: never;
    };
    "/api/me/watchlists/{id}/titles/{mediaType}/{tmdbId}": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        get?: never;
        /**
         * Save a movie or show to a watchlist
         * @description Any title, the library's or not. The body describes a title the server has no record of (one only Request search has shown); it is ignored when the server knows the title. A title already there keeps its place. 422 when the watchlist holds 500. Sends lists.changed to the person. From API level 33.
         */
        put: operations["saveToWatchlist"];
        post?: never;
        /**
         * Take a movie or show off a watchlist
         * @description Succeeds when it is not there. Sends lists.changed to the person. From API level 33.
         */
        delete: operations["removeFromWatchlist"];
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/movies": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        /**
         * The library's copies of a movie, by its TMDB id
         * @description For an app signed in to several servers, which shows a title on more than one as one card and offers each server's copy when it plays. Answers with an empty list, never an error, when the library doesn't have it. From API level 34.
         */
        get: operations["findMoviesByTMDB"];
        put?: never;
        post?: never;
        delete?: never;
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/movies/{id}": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        /** Get a movie with its files */
        get: operations["getMovie"];
        put?: never;
        post?: never;
        delete?: never;
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/movies/{id}/poster": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        get?: never;
        /**
         * Choose a movie's poster: one of TMDB's, or a picture at a link
         * @description A link is fetched once and the picture kept on the server; links into the server's own network are refused. The choice stays through refreshes from TMDB. Admins only.
         */
        put: operations["setMoviePoster"];
        post?: never;
        /** Go back to the match's own poster for a movie */
        delete: operations["resetMoviePoster"];
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/movies/{id}/poster/upload": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        get?: never;
        put?: never;
        /**
         * Upload a picture as a movie's poster
         * @description The request body is the picture itself. It is kept as a JPEG of at most 2000 by 3000. Admins only.
         */
        post: operations["uploadMoviePoster"];
        delete?: never;
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/movies/{id}/posters": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        /**
         * The posters an admin can choose for a movie
         * @description The poster shown now, the match's own, and TMDB's other posters. Admins only.
         */
        get: operations["getMoviePosters"];
        put?: never;
        post?: never;
        delete?: never;
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/movies/{id}/related": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        /**
         * The rows at the end of a movie's page: its collection and More like this
         * @description Titles from this server's libraries of the same kind, for the end of the page. Ask once the page's details have arrived; the reply never waits on TMDB. Items are marked for the signed-in person as Home's are. From API level 30.
         */
        get: operations["getMovieRelated"];
        put?: never;
        post?: never;
        delete?: never;
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/movies/{id}/rematch": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        /** Preview moving a movie's files to another TMDB movie */
        get: operations["previewMovieRematch"];
        put?: never;
        /**
         * Move a movie's files to another TMDB movie
         * @description The files are locked to the other movie and watch state moves with them. The old movie is removed.
         */
        post: operations["rematchMovie"];
        delete?: never;
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/people/{personId}": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        /**
         * A cast member's movies and shows in the library
         * @description The titles in every library with the person in their billed cast, matched by TMDB person ID, never by name, with the part played. Titles matched before the server kept person IDs count once their credits are fetched again in the background. 404 when no title in the library has the person. From API level 34.
         */
        get: operations["getPerson"];
        put?: never;
        post?: never;
        delete?: never;
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/playback/{session}": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        get?: never;
        put?: never;
        post?: never;
        /**
         * Stop a playback session
         * @description Only the user who started the session can stop it.
         */
        delete: operations["stopPlayback"];
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/playback/capabilities": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        /** What the server's ffmpeg can do */
        get: operations["getPlaybackCapabilities"];
        put?: never;
        post?: never;
        delete?: never;
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/playback/plans": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        get?: never;
        put?: never;
        /**
         * How files would play for a device, without starting playback
         * @description Runs the playback decision for each file against the client's profile, as starting playback would, but starts no session and records no play. Clients show it on version lists (Direct play, Remux, audio to AAC).
         */
        post: operations["planPlayback"];
        delete?: never;
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/rows/defaults/{screen}": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        /** The household's default order of a screen's rows (admins) */
        get: operations["getDefaultRowLayout"];
        /**
         * Save the household's default order of a screen's rows (admins)
         * @description People who never saved their own order follow it. Sends rows.changed to everyone.
         */
        put: operations["updateDefaultRowLayout"];
        post?: never;
        /** Put the household's default order of a screen's rows back to the built-in order (admins) */
        delete: operations["resetDefaultRowLayout"];
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/search": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        /** Search titles across libraries */
        get: operations["search"];
        put?: never;
        post?: never;
        delete?: never;
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/seasons/{id}/poster": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        get?: never;
        /**
         * Choose a season's poster: one of TMDB's, or a picture at a link
         * @description A link is fetched once and the picture kept on the server; links into the server's own network are refused. The choice stays through refreshes from TMDB. Admins only.
         */
        put: operations["setSeasonPoster"];
        post?: never;
        /** Go back to the match's own poster for a season */
        delete: operations["resetSeasonPoster"];
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/seasons/{id}/poster/upload": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        get?: never;
        put?: never;
        /**
         * Upload a picture as a season's poster
         * @description The request body is the picture itself. It is kept as a JPEG of at most 2000 by 3000. Admins only.
         */
        post: operations["uploadSeasonPoster"];
        delete?: never;
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/seasons/{id}/posters": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        /**
         * The posters an admin can choose for a season
         * @description The poster shown now, the match's own, and TMDB's other posters. Admins only.
         */
        get: operations["getSeasonPosters"];
        put?: never;
        post?: never;
        delete?: never;
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/server": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        /**
         * Which server this is
         * @description No sign-in needed. Apps call it when a server is found on the network or typed in, to show its name and check its API level.
         */
        get: operations["getServer"];
        put?: never;
        post?: never;
        delete?: never;
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/settings/browse": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        /** List folders on the server for picking a library path (admin) */
        get: operations["browseFolders"];
        put?: never;
        post?: never;
        delete?: never;
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/settings/check-path": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        get?: never;
        put?: never;
        /** Check a library folder on the server (admin) */
        post: operations["checkPath"];
        delete?: never;
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/settings/updates": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        /**
         * What the last update check found (admin)
         * @description Does not check: only POST /settings/updates/check reaches the internet.
         */
        get: operations["getUpdateStatus"];
        put?: never;
        post?: never;
        delete?: never;
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/settings/updates/check": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        get?: never;
        put?: never;
        /**
         * Check for a newer release (admin)
         * @description Reads the release list at updates.url and compares it with this build. A failed check answers 200 with error set and the last answer that worked.
         */
        post: operations["checkForUpdates"];
        delete?: never;
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/setup": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        get?: never;
        put?: never;
        /**
         * Create the first admin account and sign in
         * @description Only while no account exists, and only from an admin network. Needs challengeToken while sign-in protection is on (/auth/status has a challenge).
         */
        post: operations["setup"];
        delete?: never;
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/shows": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        /**
         * The library's copies of a show, by its TMDB id
         * @description For an app signed in to several servers, which shows a title on more than one as one card and offers each server's copy when it plays. Answers with an empty list, never an error, when the library doesn't have it. From API level 34.
         */
        get: operations["findShowsByTMDB"];
        put?: never;
        post?: never;
        delete?: never;
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/shows/{id}": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        /** Get a show with its seasons */
        get: operations["getShow"];
        put?: never;
        post?: never;
        delete?: never;
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/shows/{id}/follow": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        get?: never;
        /**
         * Follow a show for the signed-in person
         * @description Following is kept by the show's TMDB id, so it covers the show in every library. Only episodes that arrive from now on count. At most 500 a person: past that the reply is 409.
         */
        put: operations["followShow"];
        post?: never;
        /** Stop following a show for the signed-in person */
        delete: operations["unfollowShow"];
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/shows/{id}/poster": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        get?: never;
        /**
         * Choose a show's poster: one of TMDB's, or a picture at a link
         * @description A link is fetched once and the picture kept on the server; links into the server's own network are refused. The choice stays through refreshes from TMDB. Admins only.
         */
        put: operations["setShowPoster"];
        post?: never;
        /** Go back to the match's own poster for a show */
        delete: operations["resetShowPoster"];
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/shows/{id}/poster/upload": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        get?: never;
        put?: never;
        /**
         * Upload a picture as a show's poster
         * @description The request body is the picture itself. It is kept as a JPEG of at most 2000 by 3000. Admins only.
         */
        post: operations["uploadShowPoster"];
        delete?: never;
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/shows/{id}/posters": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        /**
         * The posters an admin can choose for a show
         * @description The poster shown now, the match's own, and TMDB's other posters. Admins only.
         */
        get: operations["getShowPosters"];
        put?: never;
        post?: never;
        delete?: never;
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/shows/{id}/related": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        /**
         * The row at the end of a show's page: More like this
         * @description Titles from this server's libraries of the same kind, for the end of the page. Ask once the page's details have arrived; the reply never waits on TMDB. Items are marked for the signed-in person as Home's are. From API level 30.
         */
        get: operations["getShowRelated"];
        put?: never;
        post?: never;
        delete?: never;
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/shows/{id}/rematch": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        /**
         * Preview moving a show's files to another TMDB show
         * @description Saves nothing. Counts the files that keep their season and episode in the other show, and the watched episodes that carry over.
         */
        get: operations["previewShowRematch"];
        put?: never;
        /**
         * Move a show's files to another TMDB show
         * @description Each file keeps its season and episode numbers and is locked; files whose episode the other show lacks are left unmatched. Watch state moves to the episode with the same numbers. The old show is removed.
         */
        post: operations["rematchShow"];
        delete?: never;
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/shows/{id}/seasons/{number}": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        /** Get a season with its episodes and files */
        get: operations["getSeason"];
        put?: never;
        post?: never;
        delete?: never;
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/shows/{id}/seasons/{number}/watched": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        get?: never;
        put?: never;
        /** Mark every episode of a season watched */
        post: operations["markSeasonWatched"];
        /** Clear the watched marks of a season */
        delete: operations["markSeasonUnwatched"];
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/shows/{id}/tracks": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        get?: never;
        /**
         * Remember the sound and subtitles the signed-in person picked for a show
         * @description Apps send it when the person picks a track in the player during one of the show's episodes, so the next episodes start the same way. Kept by the show's TMDB id, for every library's copy. Fields left out keep their values. From API level 34.
         */
        put: operations["setShowTracks"];
        post?: never;
        /**
         * Forget the sound and subtitles remembered for a show
         * @description Its episodes start on the person's own languages again. From API level 34.
         */
        delete: operations["forgetShowTracks"];
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/shows/{id}/watched": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        get?: never;
        put?: never;
        /**
         * Mark every episode of a show watched
         * @description Every episode TMDB lists, specials included, as marking each season does; one watch.changed event lists them all.
         */
        post: operations["markShowWatched"];
        /** Clear the watched marks and progress of a whole show */
        delete: operations["markShowUnwatched"];
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/users": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        /** List accounts (admin) */
        get: operations["listUsers"];
        put?: never;
        /** Create an account (admin) */
        post: operations["createUser"];
        delete?: never;
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/users/{id}": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        get?: never;
        put?: never;
        post?: never;
        /** Delete an account and its watch history (admin) */
        delete: operations["deleteUser"];
        options?: never;
        head?: never;
        /**
         * Change an account (admin)
         * @description recordHistory off keeps the user's plays out of history from now on; they still show in Now playing. seerrUserId is checked against Seerr's users.
         */
        patch: operations["updateUser"];
        trace?: never;
    };
    "/api/users/{id}/password": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        get?: never;
        /**
         * Reset another account's password (admin)
         * @description Signs out all of the account's browsers and devices and cancels pending device approvals. Use changePassword for your own account. Away from trusted networks requires HTTPS and password confirmation.
         */
        put: operations["resetUserPassword"];
        post?: never;
        delete?: never;
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/watch/{type}/{id}/hidden": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        get?: never;
        /**
         * Take a movie or episode off Continue watching, keeping its place
         * @description The position and watched mark stay. Playing the item again brings it back. Nothing happens when the signed-in person has no progress on it. From API level 34.
         */
        put: operations["hideFromContinueWatching"];
        post?: never;
        /**
         * Put a movie or episode taken off Continue watching back on it
         * @description Undoes hideFromContinueWatching. From API level 34.
         */
        delete: operations["showInContinueWatching"];
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/watch/{type}/{id}/watched": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        get?: never;
        put?: never;
        /** Mark a movie or episode watched */
        post: operations["markWatched"];
        /** Clear the watched mark and progress */
        delete: operations["markUnwatched"];
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
    "/api/watch/continue": {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        /** Items the user is partway through, newest first */
        get: operations["listContinueWatching"];
        put?: never;
        post?: never;
        delete?: never;
        options?: never;
        head?: never;
        patch?: never;
        trace?: never;
    };
}
export type webhooks = Record<string, never>;
export interface components {
    schemas: {
        Account: {
            /**
             * Format: int64
             * @description The account's id
             */
            id: number;
            /** @description The account is an admin */
            isAdmin: boolean;
            /** @description The account's name */
            name: string;
            /**
             * Format: int64
             * @description How many passkeys this person holds, at every address; absent when none
             */
            passkeys?: number;
            /** @description Plays of this person are kept in history; off, they show only in Now playing */
            recordHistory: boolean;
            /**
             * Format: int64
             * @description The Seerr user this person requests as; absent when not linked
             */
            seerrUserId?: number;
        };
        ActivityStarted: {
            message?: string;
            playId: string;
            /** Format: int64 */
            positionMs: number;
            reason?: string;
            state: string;
            /** Format: int64 */
            userId: number;
        };
        ActivityStopped: {
            message?: string;
            playId: string;
            /** Format: int64 */
            positionMs: number;
            reason?: string;
            state: string;
            /** Format: int64 */
            userId: number;
        };
        ActivityUpdated: {
            message?: string;
            playId: string;
            /** Format: int64 */
            positionMs: number;
            reason?: string;
            state: string;
            /** Format: int64 */
            userId: number;
        };
        AddedShow: {
            /**
             * Format: int64
             * @description Episodes added in the row's window.
             */
            episodes: number;
            /** @description The show had no episodes in the library before them. */
            newShow: boolean;
            /** @description That season now has every episode TMDB lists for it. */
            seasonComplete: boolean;
            /**
             * Format: int64
             * @description The one season they were all added to.
             */
            seasonNumber?: number;
        };
        AddLibraryFolderInputBody: {
            /** @description A folder on the server, as checkPath and browseFolders give it. */
            path: string;
        };
        ApplyMatchInputBody: {
            /** @description Episode numbers; default to what the file name says. */
            episodes?: number[];
            /**
             * Format: int64
             * @description Season number; defaults to what the file name says.
             */
            season?: number;
            /**
             * Format: int64
             * @description TMDB movie ID in a movie library, show ID in a TV library.
             */
            tmdbId: number;
        };
        AudioPreferences: {
            dialogueBoost: string;
            languages: string[];
            reduceLoudSounds: string;
        };
        AuthStatus: {
            /** @description For a signed-in admin: whether admin work is allowed from this client; for everyone else: whether the client is on a trusted network */
            adminAllowed: boolean;
            /**
             * Format: date-time
             * @description For a signed-in admin with a confirmation: when it runs out
             */
            adminConfirmedUntil?: string;
            /**
             * @description For a signed-in admin who may not administer here: what stands in the way
             * @enum {string}
             */
            adminLimit?: "network" | "https";
            /** @description Present while the sign-in check is in force */
            challenge?: components["schemas"]["ChallengeStatus"];
            /**
             * Format: date-time
             * @description When the current sign-in's confirmation runs out
             */
            confirmedUntil?: string;
            /**
             * @description How that confirmation was made
             * @enum {string}
             */
            confirmedWith?: "password" | "passkey";
            /** @description For a signed-in admin: whether the client is on a trusted network */
            onAdminNetwork?: boolean;
            /** @description Some account has a passkey for this request's passkey host */
            passkeys?: boolean;
            /**
             * Format: int64
             * @description For a signed-in user: how many of their passkeys belong to this host
             */
            passkeysHere?: number;
            /** @description Passkeys are enabled on this server */
            passkeysOn?: boolean;
            /** @description True while no account exists */
            setupRequired: boolean;
            /** @description The site key, while the sign-in check in force is Turnstile */
            turnstileSiteKey?: string;
            /** @description The signed-in user */
            user?: components["schemas"]["User"];
        };
        AutomaticSubtitleInputBody: {
            /**
             * @description Cancel this play's pending automatic attempt after a manual subtitle choice. Does not restart the video or contact the provider.
             * @default false
             */
            cancel: boolean;
            /** @description An active play started by this sign-in with subtitleMode auto, with automatic download enabled. */
            playId: string;
        };
        AutomaticSubtitleResult: {
            /** @description Why an optional automatic download failed; playback continues without it. */
            error?: string;
            /** @description The subtitle to load. */
            track?: {
                [key: string]: unknown;
            };
        };
        BrowseEntry: {
            name: string;
            path: string;
        };
        BrowseItem: {
            added?: components["schemas"]["AddedShow"];
            /** Format: date-time */
            addedAt: string;
            backdropPath?: string;
            contentRating?: string;
            /** Format: int64 */
            episodeCount?: number;
            /** Format: int64 */
            episodeId?: number;
            /** Format: int64 */
            fileCount?: number;
            fileName?: string;
            genres: string[];
            hdr: boolean;
            /** Format: int64 */
            id: number;
            isNew: boolean;
            /** @enum {string} */
            kind: "movie" | "show" | "unmatched";
            lastAirDate?: string;
            /** Format: int64 */
            libraryId: number;
            /** @enum {string} */
            libraryType?: "movie" | "tv";
            /** Format: int64 */
            newEpisodeCount?: number;
            nextAirDate?: string;
            overview: string;
            posterPath?: string;
            /**
             * Format: double
             * @description Fraction of the movie watched.
             */
            progress?: number;
            /** @enum {string} */
            quality?: "4K" | "1080p" | "720p" | "SD";
            /** Format: double */
            rating?: number;
            releaseDate?: string;
            /** Format: int64 */
            runtimeMin?: number;
            /** Format: int64 */
            seasonCount?: number;
            /** Format: int64 */
            seasonNumber?: number;
            status?: string;
            subtitle?: string;
            title: string;
            /** Format: int64 */
            tmdbId?: number;
            /** Format: int64 */
            totalSize: number;
            /** Format: int64 */
            unwatchedCount?: number;
            watched: boolean;
            /** @description The title is on one of the signed-in person's watchlists. */
            watchlisted?: boolean;
            /** Format: int64 */
            year?: number;
        };
        BrowseResult: {
            entries: components["schemas"]["BrowseEntry"][];
            parent?: string;
            path: string;
        };
        Candidate: {
            country?: string;
            overview?: string;
            posterPath?: string;
            /**
             * Format: double
             * @description How well it fits, 0 to 1
             */
            score: number;
            title: string;
            /** Format: int64 */
            tmdbId: number;
            /** Format: int64 */
            year?: number;
        };
        CandidateList: {
            items: components["schemas"]["Candidate"][];
        };
        ChallengeStatus: {
            /** @description The sign-in check's provider (turnstile or recaptcha); unknown values are a check the client cannot show */
            provider: string;
            /** @description The public site key to render the provider's widget with */
            siteKey: string;
        };
        ChangePasswordInputBody: {
            /** @description Your current password; may be left out within ten minutes of confirming with a passkey */
            current?: string;
            /** @description The new password */
            new: string;
        };
        Client: {
            /** @description A stable random identifier the app keeps */
            deviceId: string;
            /** @description The device model */
            model?: string;
            /** @description A room or device name */
            name?: string;
            /** @description The app's platform */
            platform?: string;
            /** @description The app */
            product?: string;
            /** @description The app's version */
            version?: string;
        };
        ConfirmPasswordInputBody: {
            /** @description Your password */
            password: string;
        };
        ContinueItem: {
            backdropPath?: string;
            /**
             * @description The movie's or the show's US certification from TMDB; absent when it has none.
             * @example TV-14
             */
            contentRating?: string;
            /** Format: int64 */
            durationMs: number;
            /** Format: int64 */
            episodeId?: number;
            /** Format: int64 */
            episodeNumber?: number;
            /** Format: int64 */
            fileId: number;
            /** @enum {string} */
            kind: "movie" | "episode";
            /** Format: int64 */
            movieId?: number;
            /** @description The episode's summary, or the movie's; absent when TMDB has none. */
            overview?: string;
            /** Format: int64 */
            positionMs: number;
            posterPath?: string;
            /** Format: int64 */
            seasonNumber?: number;
            /** Format: int64 */
            showId?: number;
            stillPath?: string;
            subtitle?: string;
            title: string;
            /**
             * Format: int64
             * @description The movie's TMDB id, or for an episode its show's, so an app signed in to several servers shows one card for a title on more than one.
             */
            tmdbId?: number;
            /** Format: date-time */
            updatedAt: string;
        };
        ContinueList: {
            items: components["schemas"]["ContinueItem"][];
        };
        CreateLibraryInputBody: {
            name: string;
            path: string;
            /** @enum {string} */
            type: "movie" | "tv";
        };
        CreateUserInputBody: {
            /** @description Make the account an admin */
            isAdmin?: boolean;
            /** @description Account name */
            name: string;
            /** @description Password */
            password: string;
        };
        CredentialsInputBody: {
            /** @description The sign-in check's widget token; wins over turnstileToken; single use */
            challengeToken?: string;
            /** @description Present for native apps, which sign in as a device and receive a bearer token instead of a cookie */
            client?: components["schemas"]["Client"];
            /** @description Account name */
            name: string;
            /** @description Password */
            password: string;
            /** @description The sign-in check's widget token (same as challengeToken) */
            turnstileToken?: string;
        };
        Credit: {
            character?: string;
            name: string;
            /** Format: int64 */
            personId?: number;
            profilePath?: string;
        };
        CrewMember: {
            /** @description The job as TMDB words it, such as Director or Screenplay */
            job: string;
            name: string;
            /**
             * Format: int64
             * @description TMDB person ID
             */
            personId: number;
        };
        Directive: {
            /** @enum {string} */
            action: "stop" | "quality";
            /**
             * Format: int64
             * @description Negotiated quality switch generation. Older step-down-only players do not receive it.
             */
            generation?: number;
            message?: string;
            /** @enum {string} */
            quality?: "original" | "2160" | "1080" | "720" | "480" | "360";
        };
        Download: {
            /**
             * Format: date-time
             * @description When the download is expected to finish
             */
            finishesAt?: string;
            /** @description What the downloader says of it */
            message?: string;
            /**
             * Format: double
             * @description How much has arrived, 0 to 1
             */
            progress: number;
            /** @enum {string} */
            state: "queued" | "downloading" | "importing" | "failed";
        };
        DownloadSubtitleInputBody: {
            /** @description A search result's id. */
            resultId: string;
        };
        Episode: {
            /**
             * Format: date-time
             * @description When its newest present file arrived
             */
            addedAt?: string;
            /** @description YYYY-MM-DD */
            airDate?: string;
            /** @description It aired today or earlier (UTC); always true for an episode named after a file */
            aired: boolean;
            /** @description Its item in Sonarr's download queue */
            download?: components["schemas"]["Download"];
            /** @description Its present files, by path */
            files: components["schemas"]["MediaFile"][];
            /** @description It has a present file */
            hasFile: boolean;
            /** Format: int64 */
            id: number;
            /** @description Its newest file arrived less than 7 days ago and the signed-in person has not finished it */
            isNew: boolean;
            /** @description Sonarr monitors the episode; absent when no Sonarr holds the show */
            monitored?: boolean;
            /** Format: int64 */
            number: number;
            overview: string;
            /**
             * Format: double
             * @description TMDB vote average, 0 to 10
             */
            rating?: number;
            /** @description For an episode without a present file: its season's request */
            request?: components["schemas"]["RequestState"];
            /**
             * Format: int64
             * @description Runtime in minutes
             */
            runtimeMin?: number;
            /** Format: int64 */
            seasonId: number;
            stillPath?: string;
            title: string;
            /** @description The signed-in person's progress */
            watch?: components["schemas"]["WatchState"];
        };
        EpisodeCard: {
            /** Format: date-time */
            addedAt?: string;
            airDate?: string;
            /** Format: int64 */
            episodeId: number;
            /** Format: int64 */
            episodeNumber: number;
            /** Format: int64 */
            fileId?: number;
            hasFile: boolean;
            isNew: boolean;
            overview: string;
            /** Format: int64 */
            runtimeMin?: number;
            /** Format: int64 */
            seasonNumber: number;
            showBackdropPath?: string;
            /** Format: int64 */
            showId: number;
            showPosterPath?: string;
            showTitle: string;
            /** Format: int64 */
            showTmdbId?: number;
            stillPath?: string;
            title: string;
            watched: boolean;
        };
        EpisodeChoice: {
            airDate?: string;
            /** Format: int64 */
            number: number;
            /** Format: int64 */
            season: number;
            title: string;
        };
        ErrorDetail: {
            /** @description Where the error occurred, e.g. 'body.items[3].tags' or 'path.thing-id' */
            location?: string;
            /** @description Error message text */
            message?: string;
            /** @description The value at the given location */
            value?: unknown;
        };
        ErrorModel: {
            /** @description A human-readable explanation of this occurrence. */
            detail?: string;
            /** @description Optional list of individual error details */
            errors?: components["schemas"]["ErrorDetail"][];
            /**
             * Format: int64
             * @description HTTP status code
             */
            status?: number;
            /** @description A short, human-readable summary of the problem type. */
            title?: string;
            /**
             * Format: uri
             * @description A URI reference to human-readable documentation for the error.
             * @default about:blank
             */
            type: string;
        };
        FileGroupBody: {
            fileIds: number[];
            /**
             * Format: int64
             * @description TMDB movie ID (movie libraries) or show ID (TV libraries).
             */
            tmdbId: number;
        };
        FileSegments: {
            /**
             * Format: int64
             * @description The file's stored duration; 0 when unknown
             */
            durationMs: number;
            /** @description What the player gets: one source per kind, manual first */
            effective: components["schemas"]["Segment"][];
            /** @description Every stored segment, by start */
            segments: components["schemas"]["StoredSegment"][];
        };
        Follow: {
            /** Format: date-time */
            followedAt: string;
            /** @description The newest episode that arrived for it, announced or not. Absent when none has. */
            latest?: components["schemas"]["FollowLatest"];
            /** @description The show, while it is in a library. Absent once it has left every library. */
            show?: components["schemas"]["FollowedShow"];
            /** @description The show's title, kept for a show that has left the library. */
            title: string;
            /**
             * Format: int64
             * @description The show's TMDB id: what removeFollow takes.
             */
            tmdbId: number;
        };
        FollowedShow: {
            /** Format: int64 */
            id: number;
            posterPath?: string;
            title: string;
        };
        FollowLatest: {
            /** Format: date-time */
            arrivedAt: string;
            /** Format: int64 */
            number: number;
            /** Format: int64 */
            season: number;
            title?: string;
        };
        FollowList: {
            /** @description Newest follow first. */
            follows: components["schemas"]["Follow"][];
        };
        FollowsChanged: {
            /** @description Whether the person follows it now. */
            following: boolean;
            /**
             * Format: int64
             * @description The show's TMDB id, as in listFollows.
             */
            tmdbId: number;
        };
        GroupResult: {
            /** @description The folder remembered for new files, when remember was set. */
            folder?: string;
            /** Format: int64 */
            matched: number;
            /** Format: int64 */
            movieId?: number;
            /**
             * Format: int64
             * @description TV files whose episode is not on TMDB; they stay unmatched under the chosen show.
             */
            needEpisodes: number;
            /** Format: int64 */
            showId?: number;
        };
        GroupShowRef: {
            /** Format: int64 */
            id: number;
            posterPath?: string;
            title: string;
            /** Format: int64 */
            tmdbId: number;
            /** Format: int64 */
            year?: number;
        };
        Health: {
            /**
             * @description Overall server status
             * @constant
             */
            status: "ok";
            /**
             * Format: date-time
             * @description The server's current time in UTC
             */
            time: string;
            /** @description The metadata matcher has a TMDB API key */
            tmdbConfigured: boolean;
            /** @description The server's build version */
            version: string;
        };
        HomeData: {
            continueWatching: components["schemas"]["ContinueItem"][];
            hero?: components["schemas"]["HomeHero"];
            /** Format: date-time */
            lastScannedAt?: string;
            /** Format: int64 */
            movieLibraryId?: number;
            recentlyAddedMovies: components["schemas"]["BrowseItem"][];
            recentlyAddedShows: components["schemas"]["BrowseItem"][];
            recentlyAired: components["schemas"]["EpisodeCard"][];
            recentlyReleased: components["schemas"]["BrowseItem"][];
            /** @description With arranged=true: Home's rows in the person's order. */
            rows?: components["schemas"]["ScreenRow"][];
            totals: components["schemas"]["HomeTotals"];
            /** Format: int64 */
            tvLibraryId?: number;
        };
        HomeHero: {
            airDate?: string;
            backdropPath?: string;
            contentRating?: string;
            /** Format: int64 */
            episodeId?: number;
            /** Format: int64 */
            episodeNumber?: number;
            /** @example S02E01 · Aired 3 days ago · 47 min */
            facts: string;
            /** Format: int64 */
            fileId?: number;
            hdr: boolean;
            /** @example New episode · Breaking Bad */
            kicker: string;
            /** @enum {string} */
            kind: "episode" | "movie" | "show";
            /** Format: int64 */
            movieId?: number;
            overview: string;
            posterPath?: string;
            /** @enum {string} */
            quality?: "" | "4K" | "1080p" | "720p" | "SD";
            /** Format: int64 */
            runtimeMin?: number;
            /** Format: int64 */
            seasonNumber?: number;
            /** Format: int64 */
            showId?: number;
            showTitle?: string;
            title: string;
        };
        HomeTotals: {
            /**
             * Format: int64
             * @description Episodes with a present file.
             */
            episodes: number;
            /**
             * Format: int64
             * @description Present media files, extras left out.
             */
            files: number;
            /**
             * Format: int64
             * @description Movies with a present file.
             */
            movies: number;
            /**
             * Format: int64
             * @description Shows with a present episode file.
             */
            shows: number;
            /**
             * Format: int64
             * @description Bytes of those files.
             */
            totalSize: number;
        };
        IgnoreFilesBody: {
            fileIds: number[];
            /** @description True to ignore the files, false to bring them back. */
            ignored: boolean;
        };
        Info: {
            /**
             * Format: date-time
             * @description Its modification time
             */
            modTime: string;
            /** @description The archive's file name */
            name: string;
            /**
             * Format: int64
             * @description Bytes
             */
            size: number;
        };
        ItemFacets: {
            contentRatings: string[];
            decades: number[];
            genres: string[];
        };
        ItemList: {
            contentRatingCounts: {
                [key: string]: number;
            };
            facets: components["schemas"]["ItemFacets"];
            genreCounts: {
                [key: string]: number;
            };
            items: components["schemas"]["BrowseItem"][];
            letters?: components["schemas"]["LetterOffset"][];
            /** Format: int64 */
            limit: number;
            /** Format: int64 */
            offset: number;
            /** Format: int64 */
            total: number;
            totals: components["schemas"]["ItemTotals"];
        };
        ItemTotals: {
            /** Format: int64 */
            addedThisMonth: number;
            /** Format: int64 */
            continuing: number;
            /** Format: int64 */
            episodes: number;
            /** Format: int64 */
            following: number;
            /** Format: int64 */
            inProgress: number;
            /** Format: int64 */
            items: number;
            /** Format: int64 */
            newEpisodes: number;
            /** Format: int64 */
            totalSize: number;
            /** Format: int64 */
            unmatched: number;
            /** Format: int64 */
            unwatched: number;
        };
        LetterOffset: {
            letter: string;
            /** Format: int64 */
            offset: number;
        };
        Library: {
            /** Format: date-time */
            createdAt: string;
            /** Format: int64 */
            fileCount: number;
            /** @description The folders the library reads, first first */
            folders?: components["schemas"]["LibraryFolder"][];
            /** Format: int64 */
            id: number;
            lastScanError?: string;
            /** Format: date-time */
            lastScanErrorAt?: string;
            /** Format: date-time */
            lastScannedAt?: string;
            match?: components["schemas"]["MatchProgress"];
            /** Format: int64 */
            missingCount: number;
            name: string;
            /** @description The library's first folder */
            path: string;
            /** Format: int64 */
            pendingCount: number;
            scan?: components["schemas"]["ScanProgress"];
            /** @enum {string} */
            type: "movie" | "tv";
            /** Format: int64 */
            unmatchedCount: number;
            /** Format: date-time */
            updatedAt: string;
            watch: components["schemas"]["WatchStatus"];
        };
        LibraryChanged: {
            /** Format: int64 */
            libraryId: number;
        };
        LibraryCollection: {
            /** @description The collection's own backdrop, else its earliest film's */
            backdropPath?: string;
            /**
             * Format: int64
             * @description The collection's films in this library with a present file
             */
            count: number;
            /**
             * Format: int64
             * @description The year of its earliest film in the library
             */
            firstYear?: number;
            /**
             * Format: int64
             * @description TMDB collection ID; the item grid's collection filter takes it
             */
            id: number;
            /**
             * Format: int64
             * @description The year of its latest film in the library
             */
            lastYear?: number;
            name: string;
            /** @description The collection's own poster, else its earliest film's in the library */
            posterPath?: string;
            /**
             * Format: int64
             * @description The films TMDB lists in it; absent until the collection is fetched
             */
            total?: number;
        };
        LibraryCollectionDetail: {
            /** @description The collection's own backdrop, else its earliest film's */
            backdropPath?: string;
            /**
             * Format: int64
             * @description The collection's films in this library with a present file
             */
            count: number;
            /**
             * Format: int64
             * @description The year of its earliest film in the library
             */
            firstYear?: number;
            /**
             * Format: int64
             * @description TMDB collection ID; the item grid's collection filter takes it
             */
            id: number;
            /**
             * Format: int64
             * @description The year of its latest film in the library
             */
            lastYear?: number;
            /** @description The films TMDB lists in the collection that the library lacks, in release order; empty until the collection is fetched */
            missing: components["schemas"]["Requestable"][];
            /** @description The library's films of the collection that have a present file, in release order */
            movies: components["schemas"]["BrowseItem"][];
            name: string;
            /** @description The collection's own poster, else its earliest film's in the library */
            posterPath?: string;
            /**
             * Format: int64
             * @description The films TMDB lists in it; absent until the collection is fetched
             */
            total?: number;
        };
        LibraryCollections: {
            /** @description By name, leading articles aside */
            items: components["schemas"]["LibraryCollection"][];
        };
        LibraryFolder: {
            /**
             * Format: int64
             * @description Present files in the folder
             */
            fileCount?: number;
            /** Format: int64 */
            id: number;
            lastScanError?: string;
            /** Format: date-time */
            lastScanErrorAt?: string;
            /** Format: date-time */
            lastScannedAt?: string;
            /** @description The folder on the server */
            path: string;
            watch?: components["schemas"]["WatchStatus"];
        };
        LibraryFolderMove: {
            /** Format: int64 */
            arrive: number;
            /** Format: int64 */
            episodesGone: number;
            /** Format: int64 */
            files: number;
            folders: string[];
            /** Format: int64 */
            inBoth: number;
            /** Format: int64 */
            layouts: number;
            library: components["schemas"]["LibraryRef"];
            /** Format: int64 */
            marksGone: number;
            /** Format: int64 */
            peopleLosing: number;
            /** Format: int64 */
            peopleWithBoth: number;
            removed: components["schemas"]["LibraryRef"][];
            reread: boolean;
            /** Format: int64 */
            titlesGone: number;
        };
        LibraryFolderRemoval: {
            /** Format: int64 */
            episodes: number;
            /** Format: int64 */
            files: number;
            /** Format: int64 */
            marks: number;
            /** Format: int64 */
            people: number;
            /** Format: int64 */
            titles: number;
        };
        LibraryList: {
            items: components["schemas"]["Library"][];
        };
        LibraryRef: {
            /** Format: int64 */
            id: number;
            name: string;
            /** @enum {string} */
            type: "movie" | "tv";
        };
        LibraryRows: {
            recentlyAdded: components["schemas"]["BrowseItem"][];
            /** @description TV libraries only. */
            recentlyAired: components["schemas"]["EpisodeCard"][];
            /** @description Movie libraries only. */
            recentlyReleased: components["schemas"]["BrowseItem"][];
            /** @description With arranged=true: the screen's rows in the person's order. */
            rows?: components["schemas"]["ScreenRow"][];
        };
        LineUp: {
            /**
             * Format: int64
             * @description TV files named by air date, as daily shows are.
             */
            dated: number;
            /**
             * Format: int64
             * @description Of those, files dated within the show's run on TMDB.
             */
            datedFound: number;
            /**
             * Format: int64
             * @description Files that would land on an episode (TV) or the movie.
             */
            found: number;
            seasons: components["schemas"]["LineUpSeason"][];
            /** Format: int64 */
            total: number;
            /**
             * Format: int64
             * @description TV files whose names have no season and episode numbers.
             */
            unnumbered: number;
        };
        LineUpSeason: {
            /** Format: int64 */
            files: number;
            /** Format: int64 */
            found: number;
            /**
             * Format: int64
             * @description Episodes TMDB lists for this season; 0 when the show has no such season.
             */
            onTmdb: number;
            /** Format: int64 */
            season: number;
        };
        ListsChanged: {
            /** Format: int64 */
            listId: number;
        };
        LiveActivity: {
            plays: {
                [key: string]: unknown;
            }[];
            summary: {
                [key: string]: unknown;
            };
            transcoder?: components["schemas"]["TranscoderLoad"];
            /** @description Admin-only remote media ceiling, reservations and recent delivered rate; a configured ceiling is not a measured internet speed. */
            upload?: {
                [key: string]: unknown;
            };
        };
        LiveTVChanged: Record<string, never>;
        LiveTVGap: {
            /** Format: date-time */
            end: string;
            reason: string;
            /** Format: date-time */
            start: string;
        };
        LiveTVGuideFavouritesChanged: Record<string, never>;
        LiveTVGuideRemindersChanged: Record<string, never>;
        LiveTVProvenance: {
            /** @enum {string} */
            adBreaks: "finding" | "found" | "none";
            /** @description The channel's name as stored with the recording */
            channel: string;
            /** @description Holes in the recording */
            gaps: components["schemas"]["LiveTVGap"][];
            /** @description The channel number */
            number: string;
            /** @description The rule that made it */
            ruleId?: string;
            /**
             * Format: date-time
             * @description When recording began, else its scheduled start
             */
            startedAt: string;
        };
        ManualSegment: {
            /**
             * Format: int64
             * @description 0 means to the end of the file
             */
            endMs: number;
            /** @description Credits only: the last block, after which the next episode may start. */
            final?: boolean;
            /** @enum {string} */
            kind: "intro" | "recap" | "credits" | "preview" | "commercial";
            /** Format: int64 */
            startMs: number;
        };
        MatchFilesBody: {
            fileIds: number[];
            /** @description Use this show or movie for new files in the files' shared folder. */
            remember?: boolean;
            /**
             * Format: int64
             * @description TMDB movie ID (movie libraries) or show ID (TV libraries).
             */
            tmdbId: number;
        };
        MatchFinished: {
            /** Format: int64 */
            durationMs: number;
            /** Format: int64 */
            failed: number;
            /** Format: int64 */
            libraryId: number;
            /** Format: int64 */
            matched: number;
            /** Format: int64 */
            unmatched: number;
        };
        MatchProgress: {
            current?: string;
            /** Format: int64 */
            done: number;
            /** Format: int64 */
            libraryId: number;
            /** Format: int64 */
            total: number;
        };
        MatchSeasonsBody: {
            lineUps: components["schemas"]["SeasonLineUpBody"][];
            /** @description Use each line-up for new files of its season in the files' shared folder. */
            remember?: boolean;
        };
        MatchStarted: {
            /** Format: int64 */
            libraryId: number;
            /**
             * Format: int64
             * @description Titles to match
             */
            total: number;
        };
        MediaFile: {
            /**
             * Format: date-time
             * @description When the file joined the library; a moved file keeps it
             */
            addedAt: string;
            audioCodec?: string;
            /** @description Stored match candidates, best first */
            candidates?: components["schemas"]["Candidate"][];
            container?: string;
            /** Format: int64 */
            durationMs?: number;
            /**
             * Format: int64
             * @description Dolby Vision profile
             */
            dvProfile?: number;
            /** @description Files list only: the first episode the file holds. From API level 34. */
            episode?: components["schemas"]["MediaFileEpisode"];
            /** Format: date-time */
            firstSeenAt: string;
            /**
             * @description HDR kind of the main video stream
             * @enum {string}
             */
            hdr?: "" | "hdr10" | "hlg" | "dolbyvision";
            /** Format: int64 */
            height?: number;
            /** Format: int64 */
            id: number;
            /** Format: date-time */
            lastSeenAt: string;
            /** Format: int64 */
            libraryId: number;
            /** @description Why the file could not be matched */
            matchError?: string;
            /** @description A person said the file is not library content */
            matchIgnored: boolean;
            /** @description A person chose the match */
            matchLocked: boolean;
            /** @enum {string} */
            matchStatus: "pending" | "matched" | "unmatched" | "failed";
            /** Format: date-time */
            modifiedAt: string;
            /** Format: int64 */
            movieId?: number;
            /** @description What the file name says */
            parsed: {
                [key: string]: unknown;
            };
            /** @description Absolute path on the server */
            path: string;
            /** @description Why ffprobe could not read the file */
            probeError?: string;
            /** @description When and where the server recorded this file. From API level 19. */
            recording?: components["schemas"]["LiveTVProvenance"];
            /** @description The path relative to the library folder that holds it */
            relativePath: string;
            /**
             * Format: int64
             * @description Bytes
             */
            size: number;
            /** @enum {string} */
            status: "present" | "missing";
            /** @description Files list only: the matched movie's or show's title. From API level 34. */
            title?: string;
            videoCodec?: string;
            /** Format: int64 */
            width?: number;
            /**
             * Format: int64
             * @description Files list only: the matched movie's year. From API level 34.
             */
            year?: number;
        };
        MediaFileDetail: {
            /**
             * Format: date-time
             * @description When the file joined the library; a moved file keeps it
             */
            addedAt: string;
            audioCodec?: string;
            /** @description Stored match candidates, best first */
            candidates?: components["schemas"]["Candidate"][];
            container?: string;
            /** Format: int64 */
            durationMs?: number;
            /**
             * Format: int64
             * @description Dolby Vision profile
             */
            dvProfile?: number;
            /** @description Files list only: the first episode the file holds. From API level 34. */
            episode?: components["schemas"]["MediaFileEpisode"];
            /** Format: int64 */
            episodeId?: number;
            /** Format: int64 */
            episodeNumber?: number;
            /** Format: date-time */
            firstSeenAt: string;
            /**
             * @description HDR kind of the main video stream
             * @enum {string}
             */
            hdr?: "" | "hdr10" | "hlg" | "dolbyvision";
            /** Format: int64 */
            height?: number;
            /** Format: int64 */
            id: number;
            /** Format: date-time */
            lastSeenAt: string;
            /** Format: int64 */
            libraryId: number;
            /** @description Why the file could not be matched */
            matchError?: string;
            /** @description A person said the file is not library content */
            matchIgnored: boolean;
            /** @description A person chose the match */
            matchLocked: boolean;
            /** @enum {string} */
            matchStatus: "pending" | "matched" | "unmatched" | "failed";
            /** Format: date-time */
            modifiedAt: string;
            /** Format: int64 */
            movieId?: number;
            /** @description What the file name says */
            parsed: {
                [key: string]: unknown;
            };
            /** @description Absolute path on the server */
            path: string;
            /** @description The full probe result */
            probe?: {
                [key: string]: unknown;
            };
            /** @description Why ffprobe could not read the file */
            probeError?: string;
            /** @description When and where the server recorded this file. From API level 19. */
            recording?: components["schemas"]["LiveTVProvenance"];
            /** @description The path relative to the library folder that holds it */
            relativePath: string;
            /** Format: int64 */
            seasonNumber?: number;
            /** Format: int64 */
            showId?: number;
            /**
             * Format: int64
             * @description Bytes
             */
            size: number;
            /** @enum {string} */
            status: "present" | "missing";
            /** @description Files list only: the matched movie's or show's title. From API level 34. */
            title?: string;
            videoCodec?: string;
            /** Format: int64 */
            width?: number;
            /**
             * Format: int64
             * @description Files list only: the matched movie's year. From API level 34.
             */
            year?: number;
        };
        MediaFileEpisode: {
            /** Format: int64 */
            episodeNumber: number;
            /** Format: int64 */
            seasonNumber: number;
            title?: string;
        };
        MediaFileList: {
            items: components["schemas"]["MediaFile"][];
            /** Format: int64 */
            limit: number;
            /** Format: int64 */
            offset: number;
            /**
             * Format: int64
             * @description Files that match the filter
             */
            total: number;
            /**
             * Format: int64
             * @description Present files of the library that ffprobe could not read, whatever the filter. From API level 34.
             */
            unreadable: number;
        };
        MediaList: {
            canEdit: boolean;
            /** Format: date-time */
            createdAt: string;
            /** Format: int64 */
            entries: number;
            /** @description Why the last fetch failed. */
            error?: string;
            /** Format: date-time */
            errorAt?: string;
            /** Format: date-time */
            fetchedAt?: string;
            fetching: boolean;
            /** Format: int64 */
            id: number;
            /** Format: int64 */
            inLibrary: number;
            /** Format: int64 */
            limit: number;
            /** @description movie, tv or all. */
            mediaType: string;
            name: string;
            /**
             * Format: date-time
             * @description tmdb and mdblist lists only.
             */
            nextFetchAt?: string;
            /** Format: int64 */
            notFound?: number;
            /** @description me, or everyone for a household list. */
            owner: string;
            removeWatched: boolean;
            screen: string;
            source: components["schemas"]["MediaListSource"];
            sourceName?: string;
            sourceUrl?: string;
            /** Format: date-time */
            updatedAt: string;
        };
        MediaListBody: {
            /**
             * Format: int64
             * @description Most entries kept.
             * @default 50
             */
            limit: number;
            /** @enum {string} */
            mediaType: "movie" | "tv" | "all";
            name: string;
            /** @description Where its row first shows: home or library-<id>. */
            screen: string;
            /** @description Admins: a list for everyone. */
            shared?: boolean;
            source: components["schemas"]["MediaListSource"];
        };
        MediaListEntries: {
            /**
             * Format: int64
             * @description Of those, entries the library has.
             */
            inLibrary: number;
            items: components["schemas"]["MediaListEntry"][];
            /** Format: int64 */
            limit: number;
            /** Format: int64 */
            offset: number;
            /**
             * Format: int64
             * @description Entries on the list (of the asked media type).
             */
            total: number;
        };
        MediaListEntry: {
            /**
             * Format: date-time
             * @description Watchlists: when the title was saved.
             */
            addedAt?: string;
            /** @description False for an imported title TMDB could not find. */
            found: boolean;
            imdbId?: string;
            /** @description The library's title, when it has it. */
            item?: components["schemas"]["BrowseItem"];
            /** @description movie or tv. */
            mediaType: string;
            posterPath?: string;
            /** Format: int64 */
            rank: number;
            /** @description requestable, requested, downloading or available. */
            requestState?: string;
            title: string;
            /** Format: int64 */
            tmdbId?: number;
            watchlisted?: boolean;
            /** Format: int64 */
            year?: number;
        };
        MediaListGenre: {
            /**
             * Format: int64
             * @description TMDB's genre id.
             */
            id: number;
            name: string;
        };
        MediaListPreview: {
            /** @description Imports: what the text was read as, imdb, letterboxd or lines. */
            format?: string;
            /**
             * Format: int64
             * @description Of those, entries the library has.
             */
            inLibrary: number;
            /** @description The first 50 entries. */
            items: components["schemas"]["MediaListEntry"][];
            /**
             * Format: int64
             * @description Imported titles TMDB could not find.
             */
            notFound?: number;
            /**
             * Format: int64
             * @description Entries the list would keep.
             */
            total: number;
        };
        MediaListPreviewBody: {
            /**
             * Format: int64
             * @description Most entries the list would keep.
             * @default 50
             */
            limit: number;
            /** @enum {string} */
            mediaType: "movie" | "tv" | "all";
            source: components["schemas"]["MediaListSource"];
        };
        MediaListSource: {
            /** @description tmdb: which chart, list or collection. */
            chart?: string;
            /** Format: int64 */
            decade?: number;
            filter?: string;
            /** @description import, in replies: imdb, letterboxd or lines. */
            format?: string;
            genre?: string;
            /** @description tmdb discover: TMDB genre ids, all of which must match. */
            genres?: number[];
            /** @description tmdb, mdblist, library or import; in replies also watchlist. Show a list of a kind you do not know, and do not offer to edit it. */
            kind: string;
            /** @description tmdb discover: the original language, ISO 639-1. */
            language?: string;
            /**
             * Format: int64
             * @description library: the library to filter.
             */
            libraryId?: number;
            /** Format: double */
            minRating?: number;
            /** Format: int64 */
            minVotes?: number;
            /** @description tmdb list or collection, or mdblist: its id or link. */
            ref?: string;
            sort?: string;
            /** @description popularity, rating, votes or newest. */
            sortBy?: string;
            /** @description import, when making the list: the pasted text or file. Never sent back. */
            text?: string;
            /** Format: int64 */
            yearFrom?: number;
            /** Format: int64 */
            yearTo?: number;
        };
        MediaListSourceKind: {
            /** @description tmdb: the charts MediaListSource.chart takes. */
            charts?: string[];
            /** @description tmdb, mdblist, library or import; offer only the kinds you know. */
            kind: string;
            name: string;
            /** @description It can be used now. */
            ready: boolean;
            /** @description Why it is not ready. */
            reason?: string;
        };
        MediaListSources: {
            /**
             * Format: int64
             * @description The person's own lists, watchlists left out.
             */
            lists: number;
            /**
             * Format: int64
             * @description Most lists a person may make.
             */
            maxLists: number;
            /** @description TMDB's movie genres, for discover; empty without a working TMDB key. */
            movieGenres: components["schemas"]["MediaListGenre"][];
            sources: components["schemas"]["MediaListSourceKind"][];
            /** @description TMDB's TV genres, for discover. */
            tvGenres: components["schemas"]["MediaListGenre"][];
        };
        MediaListsOutputBody: {
            /** @description The person's own lists, then the household's. */
            items: components["schemas"]["MediaList"][];
        };
        MediaListUpdate: {
            /** Format: int64 */
            limit?: number;
            name?: string;
            /** @description Admins: true makes it the household's, false makes a household list their own. */
            shared?: boolean;
            /** @description The whole source, replaced; the list is fetched again. */
            source?: components["schemas"]["MediaListSource"];
        };
        MediaToken: {
            /**
             * Format: date-time
             * @description When it lapses; ask for a new token and new playback URLs after it
             */
            expiresAt: string;
            /**
             * @description The query parameter's name
             * @constant
             */
            param: "access_token";
            /** @description Appended as ?access_token= to media URLs */
            token: string;
        };
        MoveLibraryFoldersInputBody: {
            /** @description Folder IDs. */
            folders: number[];
        };
        Movie: {
            backdropPath?: string;
            /** @description US certification, such as PG-13 */
            contentRating?: string;
            /** @description The billed cast */
            credits: components["schemas"]["Credit"][];
            /**
             * Format: int64
             * @description Present files, where the answer counts them; else 0
             */
            fileCount: number;
            genres: string[];
            /** Format: int64 */
            id: number;
            imdbId?: string;
            /** Format: int64 */
            libraryId: number;
            originalTitle?: string;
            overview: string;
            /** @description Poster image path, fetched through /api/images/{size}{posterPath} */
            posterPath?: string;
            /**
             * @description Set only when an admin chose the poster
             * @enum {string}
             */
            posterSource?: "tmdb" | "upload" | "url";
            /**
             * Format: double
             * @description Search and TMDB look-ups only: the fraction watched while partway through
             */
            progress?: number;
            /**
             * Format: double
             * @description TMDB vote average, 0 to 10
             */
            rating?: number;
            /** @description YYYY-MM-DD */
            releaseDate?: string;
            /**
             * Format: int64
             * @description Runtime in minutes
             */
            runtimeMin?: number;
            tagline?: string;
            title: string;
            /** Format: int64 */
            tmdbId: number;
            /** @description Search and TMDB look-ups only: the signed-in person finished it */
            watched?: boolean;
            /** Format: int64 */
            year?: number;
        };
        MovieCollection: {
            /**
             * Format: int64
             * @description The collection's films in this library with a present file
             */
            have: number;
            /**
             * Format: int64
             * @description TMDB collection ID
             */
            id: number;
            name: string;
            /**
             * Format: int64
             * @description The movie's place among the collection's films by release, from 1
             */
            part?: number;
            /**
             * Format: int64
             * @description The films TMDB lists in the collection; absent until it is fetched
             */
            total?: number;
        };
        MovieCopies: {
            items: components["schemas"]["Movie"][];
        };
        MovieDetail: {
            /**
             * Format: date-time
             * @description When the newest present file arrived
             */
            addedAt?: string;
            backdropPath?: string;
            /** @description The TMDB collection the movie belongs to */
            collection?: components["schemas"]["MovieCollection"];
            /** @description US certification, such as PG-13 */
            contentRating?: string;
            /** @description The billed cast */
            credits: components["schemas"]["Credit"][];
            /** @description Directors, writers, composers and producers; empty until credits with person IDs are fetched */
            crew?: components["schemas"]["CrewMember"][];
            /** @description The movie's item in that Radarr's download queue, such as an upgrade */
            download?: components["schemas"]["Download"];
            /**
             * Format: int64
             * @description Present files, where the answer counts them; else 0
             */
            fileCount: number;
            /** @description The movie's present files, by path */
            files: components["schemas"]["MediaFileDetail"][];
            genres: string[];
            /** @description Some present file is HDR */
            hdr: boolean;
            /** Format: int64 */
            id: number;
            imdbId?: string;
            /** Format: int64 */
            libraryId: number;
            /** @description The Radarr connection that holds the movie */
            managedBy?: string;
            originalTitle?: string;
            overview: string;
            /** @description Poster image path, fetched through /api/images/{size}{posterPath} */
            posterPath?: string;
            /**
             * @description Set only when an admin chose the poster
             * @enum {string}
             */
            posterSource?: "tmdb" | "upload" | "url";
            /**
             * Format: double
             * @description Search and TMDB look-ups only: the fraction watched while partway through
             */
            progress?: number;
            /**
             * @description Label of the tallest present file
             * @enum {string}
             */
            quality?: "" | "4K" | "1080p" | "720p" | "SD";
            /**
             * Format: double
             * @description TMDB vote average, 0 to 10
             */
            rating?: number;
            /** @description YYYY-MM-DD */
            releaseDate?: string;
            /**
             * Format: int64
             * @description Runtime in minutes
             */
            runtimeMin?: number;
            tagline?: string;
            title: string;
            /** Format: int64 */
            tmdbId: number;
            /**
             * Format: int64
             * @description Bytes of all present files together
             */
            totalSize: number;
            /** @description Trailer files in the library first, then YouTube trailers while they are turned on */
            trailers?: components["schemas"]["MovieTrailer"][];
            /** @description The signed-in person's progress */
            watch?: components["schemas"]["WatchState"];
            /** @description Search and TMDB look-ups only: the signed-in person finished it */
            watched?: boolean;
            /** @description The signed-in person's watchlists that hold the movie, oldest first */
            watchlists?: number[];
            /** Format: int64 */
            year?: number;
        };
        MovieList: {
            items: components["schemas"]["Movie"][];
            /** Format: int64 */
            limit: number;
            /** Format: int64 */
            offset: number;
            /**
             * Format: int64
             * @description All matched movies of the library, not only this page
             */
            total: number;
        };
        MovieTrailer: {
            /**
             * Format: int64
             * @description The trailer file's length
             */
            durationMs?: number;
            /**
             * Format: int64
             * @description The trailer file, for source file
             */
            fileId?: number;
            /** @description The YouTube video ID, for source youtube */
            key?: string;
            /** @description trailer or teaser */
            kind?: string;
            /** @description TMDB's name for it (such as "Official Trailer"), or the file's */
            name: string;
            /** @description youtube: key is a YouTube video ID, played by YouTube's own player or app; file: fileId plays like any other file. Apps skip sources they do not know. */
            source: string;
        };
        NewEpisode: {
            /**
             * Format: date-time
             * @description When its first file was linked to it, in any library.
             */
            arrivedAt: string;
            /**
             * Format: int64
             * @description The episode's ID.
             */
            id: number;
            /** Format: int64 */
            number: number;
            /** Format: int64 */
            season: number;
            stillPath?: string;
            title?: string;
        };
        NewEpisodeGroup: {
            /**
             * Format: int64
             * @description How many episodes arrived, which may be more than episodes lists.
             */
            count: number;
            /** @description Earliest first (by season, specials last, then episode), at most 5. */
            episodes: components["schemas"]["NewEpisode"][];
            /** @description The earliest of them, for the notification to open. */
            open: components["schemas"]["NewEpisodeOpen"];
            show: components["schemas"]["NewEpisodeShow"];
        };
        NewEpisodeOpen: {
            /** Format: int64 */
            episodeId: number;
            /** Format: int64 */
            number: number;
            /** Format: int64 */
            season: number;
        };
        NewEpisodes: {
            /** @description Keep it and send it as after next time. An opaque string. */
            cursor: string;
            /** @description One a show, the show with the newest arrival first; at most 50. */
            shows: components["schemas"]["NewEpisodeGroup"][];
        };
        NewEpisodeShow: {
            /** Format: int64 */
            id: number;
            posterPath?: string;
            title: string;
            /** Format: int64 */
            tmdbId: number;
        };
        NextEpisode: {
            /** Format: int64 */
            episodeId: number;
            /** Format: int64 */
            episodeNumber: number;
            /**
             * Format: int64
             * @description The newest of the episode's present files
             */
            fileId: number;
            /** Format: int64 */
            seasonNumber: number;
            title: string;
        };
        OnlineSubtitle: {
            aiTranslated: boolean;
            /**
             * Format: int64
             * @description How often it was downloaded on OpenSubtitles.
             */
            downloads: number;
            /** @description Only the foreign-language parts. */
            forced: boolean;
            /** @description Made for this exact file, so in sync. */
            hashMatch: boolean;
            hearingImpaired: boolean;
            /** @description What to download it by. */
            id: string;
            /** @description ISO 639-1, with a region for some (pt-br, zh-cn). */
            language: string;
            /** @description The release it was made for. */
            release: string;
            /** @description Set when it is already downloaded for this file: the subtitle track to select. */
            trackId?: string;
            /** @description From a trusted uploader. */
            trusted: boolean;
        };
        PathCheck: {
            exists: boolean;
            /** @description The cleaned path */
            path: string;
            readable: boolean;
            /** @description A few entry names */
            sample: string[];
            /** @description The count stopped after the first thousand folders */
            truncated?: boolean;
            /**
             * Format: int64
             * @description Video files found down to three levels
             */
            videoFiles: number;
        };
        PathInputBody: {
            /** @description A folder on the server */
            path: string;
        };
        PersonDetail: {
            /** @description Movies with them in the billed cast and a present file, newest first */
            movies: components["schemas"]["PersonTitle"][];
            name: string;
            /**
             * Format: int64
             * @description TMDB person ID
             */
            personId: number;
            /** @description Their picture, fetched through /api/images/{size}{profilePath} */
            profilePath?: string;
            /** @description Shows likewise */
            shows: components["schemas"]["PersonTitle"][];
        };
        PersonTitle: {
            added?: components["schemas"]["AddedShow"];
            /** Format: date-time */
            addedAt: string;
            backdropPath?: string;
            /** @description The parts the person plays in the title, in billing order, joined by " / " */
            character?: string;
            contentRating?: string;
            /** Format: int64 */
            episodeCount?: number;
            /** Format: int64 */
            episodeId?: number;
            /** Format: int64 */
            fileCount?: number;
            fileName?: string;
            genres: string[];
            hdr: boolean;
            /** Format: int64 */
            id: number;
            isNew: boolean;
            /** @enum {string} */
            kind: "movie" | "show" | "unmatched";
            lastAirDate?: string;
            /** Format: int64 */
            libraryId: number;
            /** @enum {string} */
            libraryType?: "movie" | "tv";
            /** Format: int64 */
            newEpisodeCount?: number;
            nextAirDate?: string;
            overview: string;
            posterPath?: string;
            /**
             * Format: double
             * @description Fraction of the movie watched.
             */
            progress?: number;
            /** @enum {string} */
            quality?: "4K" | "1080p" | "720p" | "SD";
            /** Format: double */
            rating?: number;
            releaseDate?: string;
            /** Format: int64 */
            runtimeMin?: number;
            /** Format: int64 */
            seasonCount?: number;
            /** Format: int64 */
            seasonNumber?: number;
            status?: string;
            subtitle?: string;
            title: string;
            /** Format: int64 */
            tmdbId?: number;
            /** Format: int64 */
            totalSize: number;
            /** Format: int64 */
            unwatchedCount?: number;
            watched: boolean;
            /** @description The title is on one of the signed-in person's watchlists. */
            watchlisted?: boolean;
            /** Format: int64 */
            year?: number;
        };
        Ping: {
            /** @description The server's time in UTC, to the second */
            time: string;
        };
        PlanInputBody: {
            /** @description The files to plan, such as a movie's versions. */
            fileIds: number[];
            /** @description The client's playback profile. */
            profile: {
                [key: string]: unknown;
            };
            /** @description Also list each file's audio tracks and subtitles, those beside the file and downloaded ones included, so a person can choose them before playing. From API level 34; older servers ignore it. */
            tracks?: boolean;
        };
        PlanList: {
            /** @description In the order asked; files that are missing, not probed yet or unknown are left out. */
            items: {
                [key: string]: unknown;
            }[];
        };
        PlaybackCacheLoad: {
            /** Format: int64 */
            eventAheadMs: number;
            /** Format: int64 */
            eventKeepBehindMs: number;
            /** Format: int64 */
            freeBytes?: number;
            /** Format: int64 */
            maxCacheBytes: number;
            /** Format: int64 */
            maxSessionBytes: number;
            /** Format: int64 */
            minFreeBytes: number;
            scanComplete: boolean;
            /** Format: int64 */
            temporaryBytes: number;
            /** Format: int32 */
            temporaryFiles: number;
        };
        PlexChanged: {
            /** Format: int64 */
            connectionId: number;
        };
        PlexHistoryChanged: {
            cleared?: boolean;
            deletedIds?: number[];
        };
        PosterChoice: {
            /** Format: int64 */
            height: number;
            /** @description The language of the words on the poster; absent when it has none. */
            language?: string;
            /** @description Image path; fetch via /api/images/{size}{path}. */
            path: string;
            /** Format: int64 */
            width: number;
        };
        PosterOptions: {
            /** @description The poster shown now. */
            posterPath?: string;
            /** @description TMDB's posters for the item, English and wordless ones first. */
            posters: components["schemas"]["PosterChoice"][];
            /**
             * @description Set when an admin chose the poster; absent for the match's own.
             * @enum {string}
             */
            posterSource?: "tmdb" | "upload" | "url";
            /** @description For a season: its show's posters on TMDB. Empty otherwise. */
            showPosters: components["schemas"]["PosterChoice"][];
            /** @description False without a TMDB key or when TMDB could not be reached; the lists are then empty, and uploads and links still work. */
            tmdbAvailable: boolean;
            /** @description The match's own poster, which Reset goes back to. */
            tmdbPath?: string;
        };
        PosterResult: {
            posterPath?: string;
            /** @enum {string} */
            posterSource?: "tmdb" | "upload" | "url";
        };
        Preferences: {
            /** @description The person's audio languages: a play that names no audioIndex starts on the best track in the first of them the file has (API level 21). */
            audio?: components["schemas"]["AudioPreferences"];
            /** @description Play the next episode by itself after the credits. */
            autoplayNext: boolean;
            /** @description The person asked not to see what happens in episodes they haven't watched. The server hides nothing; each app hides what it draws for those episodes. Off by default (API level 34). */
            hideSpoilers?: boolean;
            /**
             * Format: int32
             * @description Minutes before a programme starts that a Live TV reminder comes: 0, 1, 5, 10 or 15 (API level 15).
             */
            liveTVReminderMinutes?: number;
            /** @description Per segment kind: none (no button), ask (a Skip button), auto (skip at once) or auto-delay (skip after 3 s). */
            skip: {
                [key: string]: string;
            };
            /** @description The person's subtitle languages, starting mode and opt-in automatic download (API level 18). */
            subtitles?: components["schemas"]["SubtitlePreferences"];
        };
        PreviewFile: {
            episodes?: number[];
            /** Format: int64 */
            fileId: number;
            /** @description Why the file has no place. */
            reason?: string;
            /** Format: int64 */
            season?: number;
            /** @description The TMDB episodes the file would be linked to; empty when it has no place. */
            to: components["schemas"]["EpisodeChoice"][];
        };
        ProblemsChanged: {
            /** Format: int64 */
            problemId: number;
        };
        Progress: {
            /** @description Watched */
            completed: boolean;
            directive?: components["schemas"]["Directive"];
            /**
             * Format: int64
             * @description Duration in milliseconds
             */
            durationMs: number;
            /**
             * Format: int64
             * @description Version the position refers to.
             */
            fileId?: number;
            /** @description Set when the play had ended (it timed out or the server restarted) and a new one carries on; send this one from now on. */
            playId?: string;
            /**
             * Format: int64
             * @description Position in milliseconds
             */
            positionMs: number;
            /**
             * Format: date-time
             * @description When the state last changed
             */
            updatedAt: string;
        };
        ProgressInputBody: {
            /**
             * Format: int64
             * @description How far ahead of the position the player has buffered.
             */
            bufferedMs?: number;
            /** Format: int64 */
            durationMs?: number;
            /** @description The playId the playback decision returned. */
            playId?: string;
            /** Format: int64 */
            positionMs: number;
            /** Format: int64 */
            renditionBitrate?: number;
            /** Format: int64 */
            renditionHeight?: number;
            /**
             * Format: int64
             * @description Time those rebuffers took.
             */
            stallMs?: number;
            /**
             * Format: int64
             * @description Rebuffers since this playback decision: buffering after the first frame that no seek, reload or resume caused. Omit when the player does not count them.
             */
            stalls?: number;
            /**
             * Format: int64
             * @description From asking for this decision to its first frame.
             */
            startupMs?: number;
            /**
             * @description Defaults to playing.
             * @enum {string}
             */
            state?: "playing" | "paused" | "buffering" | "stopped" | "closed";
            /**
             * Format: int64
             * @description API level 24: this quality generation failed to prepare or play; keep the previous stream when available.
             */
            switchFailedGeneration?: number;
            /**
             * Format: int64
             * @description API level 24: acknowledge this quality generation only after its first frame plays.
             */
            switchGeneration?: number;
            /**
             * Format: int64
             * @description API level 24: age in milliseconds of the latest completed media transfer used for throughputBps. Missing or stale samples never justify recovery.
             */
            throughputAgeMs?: number;
            /**
             * Format: int64
             * @description The player's own estimate of its link to the server, from its downloads, in bits per second; omit when it has none.
             */
            throughputBps?: number;
        };
        PutSegmentsInputBody: {
            /** @description Replaces every manual segment of the file. */
            manual: components["schemas"]["ManualSegment"][];
            /** @description IDs of suppressed segments to show again. */
            restored?: number[];
            /** @description IDs of detected segments to hide; detection will not bring them back. */
            suppressed: number[];
        };
        RelatedRows: {
            /** @description The collection's other films (movies only), then More like this once 3 titles qualify; empty when neither has anything */
            rows: components["schemas"]["ScreenRow"][];
        };
        RematchInputBody: {
            /** @description Use it for new files in the files' shared folder. */
            remember?: boolean;
            /**
             * Format: int64
             * @description The TMDB show or movie to move to.
             */
            tmdbId: number;
        };
        RematchPlan: {
            /** Format: int64 */
            files: number;
            /**
             * Format: int64
             * @description Files that land on an episode of the new show; for movies, all of them.
             */
            found: number;
            /**
             * Format: int64
             * @description TV: episodes anyone has watch state on. Movies: people with watch state on it.
             */
            watched: number;
            /**
             * Format: int64
             * @description Of those, how many keep their state: episodes with the same season and number in the new show.
             */
            watchedKept: number;
        };
        RematchResult: {
            /** @description The folder remembered for new files, when remember was set. */
            folder?: string;
            /** Format: int64 */
            moved: number;
            /** Format: int64 */
            movieId?: number;
            /**
             * Format: int64
             * @description TV files whose episode is not in the new show; they are left unmatched.
             */
            needEpisodes: number;
            /** Format: int64 */
            showId?: number;
            /** Format: int64 */
            watchedCleared: number;
            /** Format: int64 */
            watchedKept: number;
        };
        RememberedSeasonLineUp: {
            folder: string;
            rule: components["schemas"]["SeasonRule"];
            /** Format: int64 */
            showId?: number;
            showTitle?: string;
        };
        RememberedSeasonLineUpList: {
            items: components["schemas"]["RememberedSeasonLineUp"][];
        };
        Requestable: {
            /** @enum {string} */
            mediaType: "movie" | "tv";
            /**
             * Format: int64
             * @description The library's movie, when it has one.
             */
            movieId?: number;
            overview: string;
            /** @description TMDB poster path */
            posterPath?: string;
            /**
             * Format: int64
             * @description The library's show, when it has one.
             */
            showId?: number;
            /** @enum {string} */
            state: "requestable" | "requested" | "downloading" | "available";
            title: string;
            /** Format: int64 */
            tmdbId: number;
            /** @description It is on one of the signed-in person's watchlists. */
            watchlisted?: boolean;
            /** Format: int64 */
            year?: number;
        };
        RequestsChanged: {
            /** Format: int64 */
            requestId: number;
            status: string;
        };
        RequestState: {
            /**
             * Format: date-time
             * @description When it was made
             */
            createdAt: string;
            /** Format: int64 */
            id: number;
            /** @description The signed-in user asked for it. */
            mine: boolean;
            /** @description Why it was declined, or why carrying it out failed. */
            note?: string;
            /** @description The asker's name */
            requestedBy: string;
            /** @description Season numbers asked for; empty for a movie. */
            seasons: number[];
            /**
             * @description The status after settling
             * @enum {string}
             */
            status: "pending" | "approved" | "declined" | "failed" | "available";
        };
        ResetUserPasswordInputBody: {
            /** @description The new password; the old one is not needed */
            password: string;
            /** @description Also remove the account's passkeys */
            removePasskeys?: boolean;
        };
        RowLayout: {
            /** @description Saved by this person (or an admin, for the default). */
            customized: boolean;
            /** @description Every row that can be placed, in order; hidden rows included. */
            rows: components["schemas"]["RowLayoutEntry"][];
            /** @description home or library-<id>. */
            screen: string;
        };
        RowLayoutEntry: {
            /** @description The person hid it, or it is a list made for another screen and not placed here yet. */
            hidden: boolean;
            id: string;
            /** @description builtin or list. */
            kind: string;
            /** Format: int64 */
            listId?: number;
            /** @description Why a row that is not hidden is not shown. */
            note?: string;
            /** @description Lists: me or everyone. */
            owner?: string;
            /** @description It is drawn when it has something. */
            shown: boolean;
            style: string;
            title: string;
        };
        RowLayoutUpdate: {
            /** @description Rows in order. Rows left out keep their default place, shown. Unknown IDs are refused. */
            rows: components["schemas"]["RowPlacement"][];
        };
        RowPlacement: {
            hidden?: boolean;
            /** @description A row ID. */
            id: string;
        };
        RowsChanged: {
            screen: string;
        };
        ScanFailed: {
            error: string;
            /** @description The folder that failed, when one did */
            folder?: string;
            /** Format: int64 */
            libraryId: number;
        };
        ScanFinished: {
            /** Format: int64 */
            added: number;
            /** Format: int64 */
            durationMs: number;
            /** Format: int64 */
            failed: number;
            /** Format: int64 */
            libraryId: number;
            /** Format: int64 */
            missing: number;
            /** @description Only some folders were scanned */
            partial: boolean;
            /** Format: int64 */
            reparsed: number;
            /** Format: int64 */
            restored: number;
            /** Format: int64 */
            skipped: number;
            /** Format: int64 */
            unchanged: number;
            /** Format: int64 */
            updated: number;
        };
        ScanProgress: {
            current?: string;
            /** Format: int64 */
            libraryId: number;
            /** Format: int64 */
            scanned: number;
            /** Format: int64 */
            total: number;
        };
        ScanRequested: {
            queued: boolean;
        };
        ScanStarted: {
            /** Format: int64 */
            libraryId: number;
            /**
             * Format: int64
             * @description Files to look at
             */
            total: number;
        };
        ScreenRow: {
            continue?: components["schemas"]["ContinueItem"][];
            episodes?: components["schemas"]["EpisodeCard"][];
            id: string;
            items?: components["schemas"]["BrowseItem"][];
            /** Format: int64 */
            listId?: number;
            seeAll?: components["schemas"]["ScreenRowLink"];
            source?: components["schemas"]["ScreenRowSource"];
            /** @description poster, wide, episode, continue or live; skip a row whose style you do not know. */
            style: string;
            /** @example 18 of 50 · From TMDB */
            subtitle?: string;
            /** @example Recently added · Movies */
            title: string;
        };
        ScreenRowLink: {
            /** Format: int64 */
            decade?: number;
            filter?: string;
            genre?: string;
            /** @description library or list; hide See all for any other kind. */
            kind: string;
            /** Format: int64 */
            libraryId?: number;
            /** Format: int64 */
            listId?: number;
            sort?: string;
        };
        ScreenRowSource: {
            /** @description tmdb, mdblist, library or import. */
            kind: string;
            /**
             * @description The name shown after From.
             * @example TMDB
             */
            name: string;
            url?: string;
        };
        SearchEpisode: {
            airDate?: string;
            /** Format: int64 */
            fileId: number;
            /** Format: int64 */
            id: number;
            /** Format: int64 */
            number: number;
            /**
             * Format: double
             * @description The fraction the signed-in person has watched (0-1) when partway through.
             */
            progress?: number;
            /**
             * Format: int64
             * @description Its length in minutes, as TMDB lists it.
             */
            runtimeMin?: number;
            /** Format: int64 */
            seasonNumber: number;
            /** Format: int64 */
            showId: number;
            showPosterPath?: string;
            showTitle: string;
            /**
             * Format: int64
             * @description The show's TMDB id, so an app searching several servers shows one row for an episode on more than one.
             */
            showTmdbId?: number;
            stillPath?: string;
            title: string;
            /** @description The signed-in user has watched it. */
            watched?: boolean;
        };
        SearchResults: {
            episodes: components["schemas"]["SearchEpisode"][];
            movies: components["schemas"]["Movie"][];
            shows: components["schemas"]["Show"][];
        };
        Season: {
            /** @description YYYY-MM-DD */
            airDate?: string;
            /**
             * Format: int64
             * @description Episodes with a present file
             */
            availableCount: number;
            /**
             * Format: int64
             * @description The episodes TMDB lists for the season, plus those named after files it does not list yet
             */
            episodeCount: number;
            /** Format: int64 */
            id: number;
            /** @description Sonarr monitors the season; absent when no Sonarr holds the show */
            monitored?: boolean;
            name: string;
            /**
             * Format: int64
             * @description Season number, 0 for specials
             */
            number: number;
            overview: string;
            posterPath?: string;
            /**
             * @description Set only when an admin chose the poster
             * @enum {string}
             */
            posterSource?: "tmdb" | "upload" | "url";
            /** @description The newest request naming the season that is not yet available */
            request?: components["schemas"]["RequestState"];
            /** Format: int64 */
            showId: number;
            /**
             * Format: int64
             * @description Episodes the signed-in person finished; on the show page only those with a present file
             */
            watchedCount: number;
        };
        SeasonChoice: {
            airDate?: string;
            /** Format: int64 */
            episodeCount: number;
            name: string;
            /** Format: int64 */
            number: number;
        };
        SeasonDetail: {
            /** @description YYYY-MM-DD */
            airDate?: string;
            /**
             * Format: int64
             * @description Episodes with a present file
             */
            availableCount: number;
            /**
             * Format: int64
             * @description The episodes TMDB lists for the season, plus those named after files it does not list yet
             */
            episodeCount: number;
            /** @description By number */
            episodes: components["schemas"]["Episode"][];
            /** Format: int64 */
            id: number;
            /** @description Sonarr monitors the season; absent when no Sonarr holds the show */
            monitored?: boolean;
            name: string;
            /**
             * Format: int64
             * @description Season number, 0 for specials
             */
            number: number;
            overview: string;
            posterPath?: string;
            /**
             * @description Set only when an admin chose the poster
             * @enum {string}
             */
            posterSource?: "tmdb" | "upload" | "url";
            /** @description The newest request naming the season that is not yet available */
            request?: components["schemas"]["RequestState"];
            show: components["schemas"]["Show"];
            /** Format: int64 */
            showId: number;
            /**
             * Format: int64
             * @description Episodes the signed-in person finished; on the show page only those with a present file
             */
            watchedCount: number;
        };
        SeasonLineUp: {
            /** @description The files a line-up for this season would cover. */
            fileIds: number[];
            /**
             * Format: int64
             * @description The first episode number, as the files number it, that does not line up.
             */
            fromEpisode: number;
            /** Format: int64 */
            lastEpisode: number;
            /**
             * Format: int64
             * @description Episodes the folder's show has for this season on TMDB; 0 when it has no such season.
             */
            onTmdb: number;
            /** Format: int64 */
            season: number;
            suggestion?: components["schemas"]["SeasonSuggestion"];
        };
        SeasonLineUpBody: {
            fileIds: number[];
            rule: components["schemas"]["SeasonRule"];
        };
        SeasonLineUpList: {
            /** @description The seasons, as the files number them, that do not line up with the show on TMDB. */
            seasons: components["schemas"]["SeasonLineUp"][];
        };
        SeasonPreview: {
            /** @description The episodes of the rule's season, to choose the first from. */
            episodes: components["schemas"]["EpisodeChoice"][];
            files: components["schemas"]["PreviewFile"][];
            /**
             * Format: int64
             * @description Files that land on an episode.
             */
            found: number;
            /** @description The show's seasons on TMDB, without the specials. */
            seasons: components["schemas"]["SeasonChoice"][];
            show: components["schemas"]["ShowRef"];
        };
        SeasonRule: {
            /**
             * Format: int64
             * @description The first episode number, as the files number it, that this covers.
             */
            fromEpisode: number;
            /**
             * Format: int64
             * @description The season as the files number it.
             */
            fromSeason: number;
            /**
             * Format: int64
             * @description The TMDB show the files belong to: the folder's show or another.
             */
            tmdbId: number;
            /**
             * Format: int64
             * @description The TMDB episode the first file is.
             */
            toEpisode: number;
            /**
             * Format: int64
             * @description The TMDB season the first file is in.
             */
            toSeason: number;
        };
        SeasonSuggestion: {
            /** @description Why, in plain words. */
            detail: string;
            /**
             * Format: int64
             * @description Files that land on an episode.
             */
            found: number;
            /**
             * Format: int64
             * @description The TMDB episode the last file lands on.
             */
            lastEpisode: number;
            /**
             * Format: int64
             * @description The TMDB season the last file lands in.
             */
            lastSeason: number;
            rule: components["schemas"]["SeasonRule"];
            show: components["schemas"]["ShowRef"];
            /** @enum {string} */
            source: "order" | "runOn" | "names" | "ownShow" | "neighbour";
        };
        Segment: {
            /** Format: double */
            confidence: number;
            /**
             * Format: int64
             * @description 0 or absent: to the end of the file
             */
            endMs?: number;
            final: boolean;
            /** Format: int64 */
            id: number;
            /** @enum {string} */
            kind: "intro" | "recap" | "credits" | "preview" | "commercial";
            source: string;
            /** Format: int64 */
            startMs: number;
        };
        ServerInfo: {
            /**
             * Format: int64
             * @description The API level
             */
            apiLevel: number;
            /** @description The Cast receiver application's id */
            castAppId?: string;
            /** @description The server issues Cast tokens */
            casting: boolean;
            /** @description Which sign-in check is in force */
            challenge?: string;
            /** @description The container host platform when known */
            host?: string;
            /** @description The server's stable random id */
            id: string;
            /**
             * @description How the server was installed
             * @enum {string}
             */
            install?: "macos-app" | "windows-app" | "docker" | "deb" | "rpm" | "binary";
            /** @description The server's name */
            name: string;
            /** @description Someone has a passkey for the host this request came to */
            passkeys?: boolean;
            /** @description The server's operating system as built */
            platform?: string;
            /** @description No user account exists yet */
            setupRequired: boolean;
            /** @description A sign-in check is in force, so password sign-in needs a check that only the web page can show */
            turnstile: boolean;
            /** @description The build version */
            version: string;
        };
        Session: {
            /**
             * Format: date-time
             * @description When it signed in
             */
            createdAt: string;
            /** @description It is the session this request was made with */
            current: boolean;
            /** @description The device's own id */
            deviceId?: string;
            /**
             * Format: date-time
             * @description When it lapses
             */
            expiresAt: string;
            /** @description The session's public id */
            id: string;
            /**
             * @description How it signed in
             * @enum {string}
             */
            kind: "browser" | "device";
            /** @description The address last seen */
            lastIp?: string;
            /**
             * Format: date-time
             * @description When it was last seen
             */
            lastSeenAt: string;
            /** @description The device model */
            model?: string;
            /** @description The device or browser name kept at sign-in */
            name: string;
            /** @description The app's platform */
            platform?: string;
            /** @description The app's product */
            product?: string;
            /** @description The User-Agent kept at sign-in */
            userAgent?: string;
            /**
             * Format: int64
             * @description The account
             */
            userId: number;
            /** @description The account's name */
            userName: string;
            /** @description The app's version */
            version?: string;
        };
        SessionList: {
            /** @description The sessions, most recently seen first */
            items: components["schemas"]["Session"][];
        };
        SetPosterInputBody: {
            /** @description One of the paths the posters route listed. */
            tmdbPath?: string;
            /** @description A link to a JPEG, PNG or WebP picture on the internet. The server copies it once. */
            url?: string;
        };
        SetSubtitleTimingInputBody: {
            /** @description Admins only: save it for everyone who plays the file (0 removes that), and remove the admin's own timing for the track, so they hear what everyone does. A person's own timing still wins for them. */
            everyone?: boolean;
            /**
             * Format: int64
             * @description Milliseconds: positive shows each cue later, negative earlier. Without everyone, 0 is the person's own in-step timing, which wins over a timing saved for everyone.
             */
            timingMs: number;
        };
        SetupInputBody: {
            /** @description The sign-in check's widget token; wins over turnstileToken; single use */
            challengeToken?: string;
            /** @description Present for native apps, which sign in as a device and receive a bearer token instead of a cookie */
            client?: components["schemas"]["Client"];
            /** @description Account name */
            name: string;
            /** @description Password */
            password: string;
            /** @description The sign-in check's widget token (same as challengeToken) */
            turnstileToken?: string;
        };
        Show: {
            backdropPath?: string;
            /** @description US certification, such as TV-14 */
            contentRating?: string;
            /** @description The billed cast */
            credits: components["schemas"]["Credit"][];
            /**
             * Format: int64
             * @description Episodes with a present file, where the answer counts them; else 0
             */
            episodeCount: number;
            firstAirDate?: string;
            genres: string[];
            /** Format: int64 */
            id: number;
            lastAirDate?: string;
            /** Format: int64 */
            libraryId: number;
            nextAirDate?: string;
            originalTitle?: string;
            overview: string;
            posterPath?: string;
            /**
             * @description Set only when an admin chose the poster
             * @enum {string}
             */
            posterSource?: "tmdb" | "upload" | "url";
            /**
             * Format: double
             * @description TMDB vote average, 0 to 10
             */
            rating?: number;
            /**
             * Format: int64
             * @description Search and TMDB look-ups only: seasons with a present episode, specials aside
             */
            seasonCount?: number;
            /** @description TMDB's status, such as Ended */
            status?: string;
            title: string;
            /** Format: int64 */
            tmdbId: number;
            /**
             * Format: int64
             * @description Search and TMDB look-ups only: episodes with a present file not finished
             */
            unwatchedCount?: number;
            /** @description Search and TMDB look-ups only: every episode with a present file is watched */
            watched?: boolean;
            /** Format: int64 */
            year?: number;
        };
        ShowCopies: {
            items: components["schemas"]["Show"][];
        };
        ShowDetail: {
            /**
             * Format: date-time
             * @description When the newest present file arrived
             */
            addedAt?: string;
            backdropPath?: string;
            /** @description US certification, such as TV-14 */
            contentRating?: string;
            /** @description The billed cast */
            credits: components["schemas"]["Credit"][];
            /** @description Its creators; empty until credits with person IDs are fetched */
            crew?: components["schemas"]["CrewMember"][];
            /**
             * Format: int64
             * @description Episodes with a present file, where the answer counts them; else 0
             */
            episodeCount: number;
            /**
             * Format: int64
             * @description Distinct present episode files
             */
            fileCount: number;
            firstAirDate?: string;
            /** @description The signed-in person follows the show */
            following?: boolean;
            genres: string[];
            /** @description Some present episode file is HDR */
            hdr: boolean;
            /** Format: int64 */
            id: number;
            lastAirDate?: string;
            /** Format: int64 */
            libraryId: number;
            /** @description The Sonarr connection that holds the show */
            managedBy?: string;
            nextAirDate?: string;
            /** @description The episode the signed-in person would play next; never a special */
            nextEpisode?: components["schemas"]["NextEpisode"];
            originalTitle?: string;
            overview: string;
            posterPath?: string;
            /**
             * @description Set only when an admin chose the poster
             * @enum {string}
             */
            posterSource?: "tmdb" | "upload" | "url";
            /**
             * @description Label of the tallest present episode file
             * @enum {string}
             */
            quality?: "" | "4K" | "1080p" | "720p" | "SD";
            /**
             * Format: double
             * @description TMDB vote average, 0 to 10
             */
            rating?: number;
            /**
             * Format: int64
             * @description Search and TMDB look-ups only: seasons with a present episode, specials aside
             */
            seasonCount?: number;
            /** @description By number, specials (0) first */
            seasons: components["schemas"]["Season"][];
            /** @description TMDB's status, such as Ended */
            status?: string;
            title: string;
            /** Format: int64 */
            tmdbId: number;
            /**
             * Format: int64
             * @description The seasons' episode counts together
             */
            totalEpisodes: number;
            /**
             * Format: int64
             * @description Bytes of the present episode files, each file once
             */
            totalSize: number;
            /** @description The sound and subtitles the signed-in person picked for the show */
            tracks?: components["schemas"]["ShowTracks"];
            /**
             * Format: int64
             * @description Search and TMDB look-ups only: episodes with a present file not finished
             */
            unwatchedCount?: number;
            /** @description Search and TMDB look-ups only: every episode with a present file is watched */
            watched?: boolean;
            /** @description The signed-in person's watchlists that hold the show, oldest first */
            watchlists?: number[];
            /** Format: int64 */
            year?: number;
        };
        ShowList: {
            items: components["schemas"]["Show"][];
            /** Format: int64 */
            limit: number;
            /** Format: int64 */
            offset: number;
            /**
             * Format: int64
             * @description All matched shows of the library, not only this page
             */
            total: number;
        };
        ShowRef: {
            posterPath?: string;
            /**
             * Format: int64
             * @description How many seasons the show has on TMDB, without the specials.
             */
            seasons: number;
            title: string;
            /** Format: int64 */
            tmdbId: number;
            /** Format: int64 */
            year?: number;
        };
        ShowTracks: {
            /**
             * @description BCP 47. A play that names no audioIndex starts on this language when the file has it, before the person's audio languages. Absent: their audio languages alone.
             * @example ja
             */
            audioLanguage?: string;
            /**
             * @description BCP 47. A play with subtitleMode auto starts subtitles in this language, before the person's subtitle languages. Absent: their subtitle settings, unless subtitlesOff.
             * @example en
             */
            subtitleLanguage?: string;
            /** @description A play with subtitleMode auto starts without subtitles. */
            subtitlesOff: boolean;
        };
        ShowTracksInputBody: {
            /** @description BCP 47; an empty string forgets it. Omitted: kept. */
            audioLanguage?: string;
            /** @description BCP 47, which also turns subtitlesOff off; an empty string forgets it. Omitted: kept. */
            subtitleLanguage?: string;
            /** @description true forgets subtitleLanguage. Omitted: kept. */
            subtitlesOff?: boolean;
        };
        SignIn: {
            /**
             * Format: date-time
             * @description Device sign-ins only: when the token lapses if unused
             */
            expiresAt?: string;
            /**
             * Format: int64
             * @description The account's id
             */
            id: number;
            /** @description The account is an admin */
            isAdmin: boolean;
            /** @description The account's name */
            name: string;
            /** @description The session's public id */
            sessionId: string;
            /** @description Device sign-ins only: the bearer token, sent as Authorization: Bearer on every request */
            token?: string;
        };
        StopPlayBody: {
            /** @description Shown to the viewer. */
            message?: string;
        };
        StoredSegment: {
            /** Format: double */
            confidence: number;
            /**
             * Format: int64
             * @description 0 or absent: to the end of the file
             */
            endMs?: number;
            final: boolean;
            /** Format: int64 */
            id: number;
            /** @enum {string} */
            kind: "intro" | "recap" | "credits" | "preview" | "commercial";
            /** @enum {string} */
            source: "manual" | "chapter" | "fingerprint" | "blackframe" | "subtitle" | "external";
            /** Format: int64 */
            startMs: number;
            /** @enum {string} */
            state: "active" | "suppressed";
        };
        SubtitlePreferences: {
            automaticDownload: boolean;
            foreignAudio: boolean;
            languages: string[];
            mode: string;
            size?: string;
        };
        SubtitleQuota: {
            /**
             * Format: int64
             * @description Downloads left; -1 when not known yet.
             */
            remaining: number;
            /** Format: date-time */
            resetAt?: string;
            /** @description Downloads count against the server's OpenSubtitles account; without one, against the server's IP (5 a day). */
            signedIn: boolean;
        };
        SubtitleSearch: {
            /** @description Show this where the results are listed. */
            attribution: string;
            /** @description An online provider is set up; false in builds without an API key. */
            available: boolean;
            /** @description The signed-in person may download (Settings can keep downloads to admins). */
            canDownload: boolean;
            /** @description Why the search failed; the results are then empty. */
            error?: string;
            languages: string[];
            /** @constant */
            provider: "opensubtitles";
            quota: components["schemas"]["SubtitleQuota"];
            results: components["schemas"]["OnlineSubtitle"][];
        };
        SubtitleTiming: {
            /**
             * Format: int64
             * @description The timing the caller's plays of this track now get: their own, else the one saved for everyone, else 0.
             */
            timingMs: number;
            /** @description timingMs is the one an admin saved for everyone, not the caller's own. */
            timingShared: boolean;
        };
        SuggestSeasonLineUpsBody: {
            fileIds: number[];
            /**
             * Format: int64
             * @description The TMDB show the files' folder is matched to.
             */
            tmdbId: number;
        };
        TranscoderLoad: {
            /** @description Owned temporary playback output and volume headroom; shown to admins only. A missing freeBytes means measurement failed. */
            cache?: components["schemas"]["PlaybackCacheLoad"];
            /**
             * Format: int32
             * @description Of the sessions, how many are offline downloads' transcodes (they give way to plays).
             */
            downloads: number;
            encoder: string;
            /** Format: int32 */
            max: number;
            /**
             * Format: int32
             * @description ffmpeg sessions running, for plays and downloads: what max limits.
             */
            sessions: number;
        };
        TrickplayReady: {
            /** Format: int64 */
            fileId: number;
        };
        UnmatchedFile: {
            /** @description For files named by air date (daily shows), YYYY-MM-DD. */
            airDate?: string;
            /** @description The other reading of a date whose day and month could be either way round. */
            airDateAlt?: string;
            /** Format: int64 */
            durationMs?: number;
            /** @description Episode numbers read from the name. */
            episodes?: number[];
            /**
             * Format: int64
             * @description Media file ID.
             */
            id: number;
            matchError?: string;
            /** @enum {string} */
            matchStatus: "pending" | "unmatched" | "failed";
            /** @description The file's path relative to the library folder that holds it. */
            relativePath: string;
            /**
             * Format: int64
             * @description Season number read from the name.
             */
            season?: number;
            /** Format: int64 */
            size: number;
        };
        UnmatchedGroup: {
            candidates: components["schemas"]["Candidate"][];
            files: components["schemas"]["UnmatchedFile"][];
            /** @description Folder relative to the library root that names the show or movie; empty when the file names alone do. */
            folder?: string;
            key: string;
            /** @enum {string} */
            kind: "show" | "episodes" | "lookup" | "ignored";
            /** @description Why these files need a person, in plain words. */
            reason: string;
            seasons: number[];
            show?: components["schemas"]["GroupShowRef"];
            /** @description Title read from the folder or file names. */
            title: string;
            /** Format: int64 */
            year?: number;
        };
        UnmatchedGroupList: {
            groups: components["schemas"]["UnmatchedGroup"][];
        };
        UpdateAudioPreferences: {
            /** @description off, medium or high. From apiLevel 35; older servers reject it. */
            dialogueBoost?: string;
            /** @description Ordered BCP 47 languages. An empty list clears them. Saving languages for a person who never saved a subtitle mode also turns on subtitles.foreignAudio. */
            languages?: string[];
            /** @description off, medium or high. From apiLevel 35; older servers reject it. */
            reduceLoudSounds?: string;
        };
        UpdateDownload: {
            /**
             * Format: int64
             * @description Bytes
             */
            size?: number;
            /** @description Where to fetch the file */
            url: string;
        };
        UpdateLibraryInputBody: {
            name: string;
            path: string;
        };
        UpdatePreferencesInputBody: {
            /** @description Audio fields to change; omitted fields keep their values. From API level 21; older servers reject it. */
            audio?: components["schemas"]["UpdateAudioPreferences"];
            autoplayNext?: boolean;
            /** @description From API level 34; older servers reject it. */
            hideSpoilers?: boolean;
            /**
             * Format: int32
             * @description 0, 1, 5, 10 or 15.
             */
            liveTVReminderMinutes?: number;
            /** @description Kinds to change; others keep their setting. */
            skip?: {
                [key: string]: string;
            };
            /** @description Subtitle fields to change; omitted fields keep their values (API level 18). */
            subtitles?: components["schemas"]["UpdateSubtitlePreferences"];
        };
        UpdateStatus: {
            /**
             * Format: date-time
             * @description When the last check that worked ran; absent before the first.
             */
            checked?: string;
            /** @description This server's version, as built. */
            current: string;
            /** @description Release date of latest (YYYY-MM-DD). */
            date?: string;
            /** @description Not a release build, so it is never offered an update. */
            development: boolean;
            /** @description The file for this install; absent for Docker, which pulls the image, and for the deb and rpm packages, which apt and dnf update. */
            download?: components["schemas"]["UpdateDownload"];
            /** @description Checking for updates is on */
            enabled: boolean;
            /** @description Why the most recent check failed; the other fields are from the last one that worked. */
            error?: string;
            /**
             * @description How the server was installed, which decides the download, or the command that updates it.
             * @enum {string}
             */
            install: "macos-app" | "windows-app" | "docker" | "deb" | "rpm" | "binary";
            /** @description Newest release for this server: stable releases, and pre-releases too when this is one. */
            latest?: string;
            /** @description What changed in latest, as Markdown list items. */
            notes?: string;
            /** @description The host the release list comes from (updates.url). */
            source?: string;
            /** @description Latest is newer than current */
            updateAvailable: boolean;
        };
        UpdateSubtitlePreferences: {
            /** @description Allow exact-file automatic downloads, off by default. */
            automaticDownload?: boolean;
            /** @description With mode forced, subtitles as on does when the audio isn't in the person's languages. From API level 21; older servers reject it. */
            foreignAudio?: boolean;
            /** @description Ordered BCP 47 languages. An empty list clears them. */
            languages?: string[];
            /** @description off, forced or on. */
            mode?: string;
            /** @description smaller, normal, larger or largest. From apiLevel 35; older servers reject it. */
            size?: string;
        };
        UpdateUserInputBody: {
            /** @description Keep this person's plays in history */
            recordHistory?: boolean;
            /**
             * Format: int64
             * @description The Seerr user to request as; 0 unlinks
             */
            seerrUserId?: number;
        };
        User: {
            /**
             * Format: int64
             * @description The account's id
             */
            id: number;
            /** @description The account is an admin */
            isAdmin: boolean;
            /** @description The account's name */
            name: string;
        };
        UserList: {
            /** @description The accounts, by name */
            items: components["schemas"]["Account"][];
        };
        WatchChanged: {
            /** @description The movies or episodes that changed. */
            itemIds: number[];
            /** @enum {string} */
            itemType: "movie" | "episode";
        };
        Watchlist: {
            /** @description With mediaType and tmdbId in the listing's query: whether it holds that title. */
            contains: boolean;
            /** Format: date-time */
            createdAt: string;
            /**
             * Format: int64
             * @description Also the list id: its rows are list:<id>.
             */
            id: number;
            /**
             * Format: int64
             * @description Titles some library has now.
             */
            inLibrary: number;
            name: string;
            /** @description TMDB poster paths of its first four titles that have one, in its order. */
            posters: string[];
            /** @description A title leaves once the person finishes it: a movie when watched, a show when every episode in the library is. */
            removeWatched: boolean;
            /**
             * Format: int64
             * @description Titles on it, in the library or not.
             */
            titles: number;
            /**
             * Format: date-time
             * @description When its name, its switch or its titles last changed.
             */
            updatedAt: string;
        };
        WatchlistBody: {
            /** @description Unlike the names of the person's other watchlists, whatever the case. */
            name: string;
            /** @description On when left out. */
            removeWatched?: boolean;
        };
        WatchlistList: {
            /** @description In the order they were made. */
            items: components["schemas"]["Watchlist"][];
            /**
             * Format: int64
             * @description The most watchlists one person keeps.
             */
            max: number;
            /**
             * Format: int64
             * @description The most titles one watchlist holds.
             */
            maxTitles: number;
        };
        WatchlistsConflict: {
            /** @description A human-readable explanation of this occurrence. */
            detail?: string;
            /** @description Optional list of individual error details */
            errors?: components["schemas"]["ErrorDetail"][];
            /**
             * Format: uri
             * @description A URI reference that identifies this occurrence.
             */
            instance?: string;
            /**
             * Format: int64
             * @description HTTP status code
             */
            status?: number;
            /** @description A short, human-readable summary of the problem type. */
            title?: string;
            /**
             * Format: uri
             * @description A URI reference to human-readable documentation for the error.
             * @default about:blank
             */
            type: string;
            /** @description The person's watchlists as the listing sends them for this title, with contains. */
            watchlists?: components["schemas"]["Watchlist"][];
        };
        WatchlistTitleChange: {
            /** @description The person had no watchlist and Watchlist was made for this save. */
            created?: boolean;
            /** @description The watchlists it was taken off, for an undo. */
            removed?: number[];
            /** @description The watchlist it was saved to or taken from, as it is now. */
            watchlist?: components["schemas"]["Watchlist"];
            /** @description The person's watchlists that hold the title now, in the order they were made. */
            watchlists: number[];
        };
        WatchlistTitleDetails: {
            /** @description TMDB's poster path, kept only in TMDB's shape (/abc123.jpg). */
            posterPath?: string;
            /** @description Needed for a title the server has no record of. */
            title?: string;
            /**
             * Format: int64
             * @description Kept when from 1870 to 2100.
             */
            year?: number;
        };
        WatchlistUpdate: {
            name?: string;
            removeWatched?: boolean;
        };
        WatchState: {
            /** @description Watched */
            completed: boolean;
            /**
             * Format: int64
             * @description Duration in milliseconds
             */
            durationMs: number;
            /**
             * Format: int64
             * @description Version the position refers to.
             */
            fileId?: number;
            /**
             * Format: int64
             * @description Position in milliseconds
             */
            positionMs: number;
            /**
             * Format: date-time
             * @description When the state last changed
             */
            updatedAt: string;
        };
        WatchStatus: {
            /**
             * Format: int64
             * @description Folders the watcher follows
             */
            folders: number;
            /**
             * @description watching, partial or off
             * @enum {string}
             */
            state: "watching" | "partial" | "off";
            /**
             * Format: int64
             * @description Folders found but not followed
             */
            unwatched: number;
        };
    };
    responses: never;
    parameters: never;
    requestBodies: never;
    headers: never;
    pathItems: never;
}
export type $defs = Record<string, never>;
export interface operations {
    getActivity: {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        requestBody?: never;
        responses: {
            /** @description OK */
            200: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["LiveActivity"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    stopPlay: {
        parameters: {
            query?: never;
            header?: never;
            path: {
                playId: string;
            };
            cookie?: never;
        };
        requestBody?: {
            content: {
                "application/json": components["schemas"]["StopPlayBody"];
            };
        };
        responses: {
            /** @description No Content */
            204: {
                headers: {
                    [name: string]: unknown;
                };
                content?: never;
            };
            /** @description Not Found */
            404: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Service Unavailable */
            503: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    confirmPassword: {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        requestBody: {
            content: {
                "application/json": components["schemas"]["ConfirmPasswordInputBody"];
            };
        };
        responses: {
            /** @description No Content */
            204: {
                headers: {
                    [name: string]: unknown;
                };
                content?: never;
            };
            /** @description Unauthorized */
            401: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Too Many Requests */
            429: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Service Unavailable */
            503: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    login: {
        parameters: {
            query?: never;
            header?: {
                "User-Agent"?: string;
            };
            path?: never;
            cookie?: never;
        };
        requestBody: {
            content: {
                "application/json": components["schemas"]["CredentialsInputBody"];
            };
        };
        responses: {
            /** @description OK */
            200: {
                headers: {
                    /** @description The session cookie (browser sign-ins only) */
                    "Set-Cookie"?: string;
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["SignIn"];
                };
            };
            /** @description Unauthorized */
            401: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Forbidden */
            403: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Unprocessable Entity */
            422: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Too Many Requests */
            429: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Service Unavailable */
            503: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    logout: {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        requestBody?: never;
        responses: {
            /** @description No Content */
            204: {
                headers: {
                    /** @description Expires the session cookie */
                    "Set-Cookie"?: string;
                    [name: string]: unknown;
                };
                content?: never;
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    getMe: {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        requestBody?: never;
        responses: {
            /** @description OK */
            200: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["User"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    createMediaToken: {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        requestBody?: never;
        responses: {
            /** @description OK */
            200: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["MediaToken"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    changePassword: {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        requestBody: {
            content: {
                "application/json": components["schemas"]["ChangePasswordInputBody"];
            };
        };
        responses: {
            /** @description No Content */
            204: {
                headers: {
                    [name: string]: unknown;
                };
                content?: never;
            };
            /** @description Unauthorized */
            401: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Unprocessable Entity */
            422: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Too Many Requests */
            429: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    listSessions: {
        parameters: {
            query?: {
                /** @description Admins: everyone's sessions instead of your own */
                all?: boolean;
            };
            header?: never;
            path?: never;
            cookie?: never;
        };
        requestBody?: never;
        responses: {
            /** @description OK */
            200: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["SessionList"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    revokeSession: {
        parameters: {
            query?: never;
            header?: never;
            path: {
                /** @description The session's public id */
                id: string;
            };
            cookie?: never;
        };
        requestBody?: never;
        responses: {
            /** @description No Content */
            204: {
                headers: {
                    [name: string]: unknown;
                };
                content?: never;
            };
            /** @description Not Found */
            404: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    getAuthStatus: {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        requestBody?: never;
        responses: {
            /** @description OK */
            200: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["AuthStatus"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    createBackup: {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        requestBody?: never;
        responses: {
            /** @description Created */
            201: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["Info"];
                };
            };
            /** @description Service Unavailable */
            503: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Insufficient Storage */
            507: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    prepareBackupDownload: {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        requestBody?: never;
        responses: {
            /** @description No Content */
            204: {
                headers: {
                    [name: string]: unknown;
                };
                content?: never;
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    events: {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        requestBody?: never;
        responses: {
            /** @description OK */
            200: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "text/event-stream": ({
                        data: components["schemas"]["ScanStarted"];
                        /**
                         * @description The event name.
                         * @constant
                         */
                        event: "scan.started";
                    } | {
                        data: components["schemas"]["ScanProgress"];
                        /**
                         * @description The event name.
                         * @constant
                         */
                        event: "scan.progress";
                    } | {
                        data: components["schemas"]["ScanFinished"];
                        /**
                         * @description The event name.
                         * @constant
                         */
                        event: "scan.finished";
                    } | {
                        data: components["schemas"]["ScanFailed"];
                        /**
                         * @description The event name.
                         * @constant
                         */
                        event: "scan.failed";
                    } | {
                        data: components["schemas"]["LibraryChanged"];
                        /**
                         * @description The event name.
                         * @constant
                         */
                        event: "library.changed";
                    } | {
                        data: components["schemas"]["MatchStarted"];
                        /**
                         * @description The event name.
                         * @constant
                         */
                        event: "match.started";
                    } | {
                        data: components["schemas"]["MatchProgress"];
                        /**
                         * @description The event name.
                         * @constant
                         */
                        event: "match.progress";
                    } | {
                        data: components["schemas"]["MatchFinished"];
                        /**
                         * @description The event name.
                         * @constant
                         */
                        event: "match.finished";
                    } | {
                        data: components["schemas"]["Ping"];
                        /**
                         * @description The event name.
                         * @constant
                         */
                        event: "ping";
                    } | {
                        data: components["schemas"]["ActivityStarted"];
                        /**
                         * @description The event name.
                         * @constant
                         */
                        event: "activity.started";
                    } | {
                        data: components["schemas"]["ActivityUpdated"];
                        /**
                         * @description The event name.
                         * @constant
                         */
                        event: "activity.updated";
                    } | {
                        data: components["schemas"]["ActivityStopped"];
                        /**
                         * @description The event name.
                         * @constant
                         */
                        event: "activity.stopped";
                    } | {
                        data: components["schemas"]["WatchChanged"];
                        /**
                         * @description The event name.
                         * @constant
                         */
                        event: "watch.changed";
                    } | {
                        data: components["schemas"]["PlexChanged"];
                        /**
                         * @description The event name.
                         * @constant
                         */
                        event: "plex.changed";
                    } | {
                        data: components["schemas"]["PlexHistoryChanged"];
                        /**
                         * @description The event name.
                         * @constant
                         */
                        event: "plex.history.changed";
                    } | {
                        data: components["schemas"]["RequestsChanged"];
                        /**
                         * @description The event name.
                         * @constant
                         */
                        event: "requests.changed";
                    } | {
                        data: components["schemas"]["ProblemsChanged"];
                        /**
                         * @description The event name.
                         * @constant
                         */
                        event: "problems.changed";
                    } | {
                        data: components["schemas"]["TrickplayReady"];
                        /**
                         * @description The event name.
                         * @constant
                         */
                        event: "trickplay.ready";
                    } | {
                        data: components["schemas"]["LiveTVGuideFavouritesChanged"];
                        /**
                         * @description The event name.
                         * @constant
                         */
                        event: "live.favourites.changed";
                    } | {
                        data: components["schemas"]["LiveTVGuideRemindersChanged"];
                        /**
                         * @description The event name.
                         * @constant
                         */
                        event: "live.reminders.changed";
                    } | {
                        data: components["schemas"]["LiveTVChanged"];
                        /**
                         * @description The event name.
                         * @constant
                         */
                        event: "live.recordings.changed";
                    } | {
                        data: components["schemas"]["RowsChanged"];
                        /**
                         * @description The event name.
                         * @constant
                         */
                        event: "rows.changed";
                    } | {
                        data: components["schemas"]["ListsChanged"];
                        /**
                         * @description The event name.
                         * @constant
                         */
                        event: "lists.changed";
                    } | {
                        data: components["schemas"]["FollowsChanged"];
                        /**
                         * @description The event name.
                         * @constant
                         */
                        event: "follows.changed";
                    })[];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    getFile: {
        parameters: {
            query?: never;
            header?: never;
            path: {
                /** @description Media file ID. */
                id: number;
            };
            cookie?: never;
        };
        requestBody?: never;
        responses: {
            /** @description OK */
            200: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["MediaFileDetail"];
                };
            };
            /** @description Not Found */
            404: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    searchFileCandidates: {
        parameters: {
            query?: {
                /** @description Title to search for; defaults to the parsed title. */
                q?: string;
                /** @description Year to narrow the search; 0 for any. */
                year?: number;
            };
            header?: never;
            path: {
                /** @description Media file ID. */
                id: number;
            };
            cookie?: never;
        };
        requestBody?: never;
        responses: {
            /** @description OK */
            200: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["CandidateList"];
                };
            };
            /** @description Not Found */
            404: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Bad Gateway */
            502: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Service Unavailable */
            503: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    applyFileMatch: {
        parameters: {
            query?: never;
            header?: never;
            path: {
                /** @description Media file ID. */
                id: number;
            };
            cookie?: never;
        };
        requestBody: {
            content: {
                "application/json": components["schemas"]["ApplyMatchInputBody"];
            };
        };
        responses: {
            /** @description OK */
            200: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["MediaFileDetail"];
                };
            };
            /** @description Not Found */
            404: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Service Unavailable */
            503: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    startPlayback: {
        parameters: {
            query?: never;
            header?: never;
            path: {
                /** @description Media file ID. */
                id: number;
            };
            cookie?: never;
        };
        requestBody: {
            content: {
                "application/json": {
                    [key: string]: unknown;
                };
            };
        };
        responses: {
            /** @description OK */
            200: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": {
                        [key: string]: unknown;
                    };
                };
            };
            /** @description Forbidden */
            403: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Not Found */
            404: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Conflict */
            409: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Unprocessable Entity */
            422: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Too Many Requests */
            429: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Service Unavailable */
            503: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    reportProgress: {
        parameters: {
            query?: never;
            header?: never;
            path: {
                /** @description Media file ID. */
                id: number;
            };
            cookie?: never;
        };
        requestBody: {
            content: {
                "application/json": components["schemas"]["ProgressInputBody"];
            };
        };
        responses: {
            /** @description OK */
            200: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["Progress"];
                };
            };
            /** @description Not Found */
            404: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Conflict */
            409: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Unprocessable Entity */
            422: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    getFileSegments: {
        parameters: {
            query?: never;
            header?: never;
            path: {
                /** @description Media file ID. */
                id: number;
            };
            cookie?: never;
        };
        requestBody?: never;
        responses: {
            /** @description OK */
            200: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["FileSegments"];
                };
            };
            /** @description Not Found */
            404: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    putFileSegments: {
        parameters: {
            query?: never;
            header?: never;
            path: {
                /** @description Media file ID. */
                id: number;
            };
            cookie?: never;
        };
        requestBody: {
            content: {
                "application/json": components["schemas"]["PutSegmentsInputBody"];
            };
        };
        responses: {
            /** @description OK */
            200: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["FileSegments"];
                };
            };
            /** @description Not Found */
            404: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    deleteSubtitle: {
        parameters: {
            query?: never;
            header?: never;
            path: {
                /** @description Media file ID. */
                id: number;
                /** @description A downloaded track's id, d<n>. */
                track: string;
            };
            cookie?: never;
        };
        requestBody?: never;
        responses: {
            /** @description No Content */
            204: {
                headers: {
                    [name: string]: unknown;
                };
                content?: never;
            };
            /** @description Forbidden */
            403: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Not Found */
            404: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    setSubtitleTiming: {
        parameters: {
            query?: never;
            header?: never;
            path: {
                /** @description Media file ID. */
                id: number;
                /** @description The track's id in a decision: s<index> inside the file, x<n> beside it, d<id> downloaded. */
                track: string;
            };
            cookie?: never;
        };
        requestBody: {
            content: {
                "application/json": components["schemas"]["SetSubtitleTimingInputBody"];
            };
        };
        responses: {
            /** @description OK */
            200: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["SubtitleTiming"];
                };
            };
            /** @description Forbidden */
            403: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Not Found */
            404: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Unprocessable Entity */
            422: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    deleteSubtitleTiming: {
        parameters: {
            query?: never;
            header?: never;
            path: {
                /** @description Media file ID. */
                id: number;
                /** @description The track's id in a decision: s<index> inside the file, x<n> beside it, d<id> downloaded. */
                track: string;
            };
            cookie?: never;
        };
        requestBody?: never;
        responses: {
            /** @description OK */
            200: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["SubtitleTiming"];
                };
            };
            /** @description Not Found */
            404: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    automaticSubtitle: {
        parameters: {
            query?: never;
            header?: never;
            path: {
                /** @description Media file ID. */
                id: number;
            };
            cookie?: never;
        };
        requestBody: {
            content: {
                "application/json": components["schemas"]["AutomaticSubtitleInputBody"];
            };
        };
        responses: {
            /** @description OK */
            200: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["AutomaticSubtitleResult"];
                };
            };
            /** @description Forbidden */
            403: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Conflict */
            409: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Service Unavailable */
            503: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    downloadSubtitle: {
        parameters: {
            query?: never;
            header?: never;
            path: {
                /** @description Media file ID. */
                id: number;
            };
            cookie?: never;
        };
        requestBody: {
            content: {
                "application/json": components["schemas"]["DownloadSubtitleInputBody"];
            };
        };
        responses: {
            /** @description OK */
            200: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": {
                        [key: string]: unknown;
                    };
                };
            };
            /** @description Forbidden */
            403: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Not Found */
            404: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Too Many Requests */
            429: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Bad Gateway */
            502: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Service Unavailable */
            503: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    searchSubtitles: {
        parameters: {
            query?: {
                /** @description Comma-separated ISO 639-1 codes (pt-br style for regions); the person's preferred languages when configured, else the server's subtitle languages, when empty. */
                languages?: string;
            };
            header?: never;
            path: {
                /** @description Media file ID. */
                id: number;
            };
            cookie?: never;
        };
        requestBody?: never;
        responses: {
            /** @description OK */
            200: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["SubtitleSearch"];
                };
            };
            /** @description Not Found */
            404: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    getHealth: {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        requestBody?: never;
        responses: {
            /** @description OK */
            200: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["Health"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    getHome: {
        parameters: {
            query?: {
                /** @description Send rows in the person's order instead of continueWatching and the four fixed arrays, which then come back empty. */
                arranged?: boolean;
                /** @description With arranged=true, also send each built-in row the person shows that has nothing right now, with its id, style, title and See all and no items. Hidden rows stay out. */
                emptyRows?: boolean;
            };
            header?: never;
            path?: never;
            cookie?: never;
        };
        requestBody?: never;
        responses: {
            /** @description OK */
            200: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["HomeData"];
                };
            };
            /** @description Unauthorized */
            401: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    listLibraries: {
        parameters: {
            query?: {
                /** @description Also count each folder's files (folders[].fileCount), for the page that lists folders. From API level 37. */
                folderCounts?: boolean;
            };
            header?: never;
            path?: never;
            cookie?: never;
        };
        requestBody?: never;
        responses: {
            /** @description OK */
            200: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["LibraryList"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    createLibrary: {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        requestBody: {
            content: {
                "application/json": components["schemas"]["CreateLibraryInputBody"];
            };
        };
        responses: {
            /** @description Created */
            201: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["Library"];
                };
            };
            /** @description Conflict */
            409: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Unprocessable Entity */
            422: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    getLibrary: {
        parameters: {
            query?: never;
            header?: never;
            path: {
                /** @description Library ID. */
                id: number;
            };
            cookie?: never;
        };
        requestBody?: never;
        responses: {
            /** @description OK */
            200: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["Library"];
                };
            };
            /** @description Not Found */
            404: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    updateLibrary: {
        parameters: {
            query?: never;
            header?: never;
            path: {
                id: number;
            };
            cookie?: never;
        };
        requestBody: {
            content: {
                "application/json": components["schemas"]["UpdateLibraryInputBody"];
            };
        };
        responses: {
            /** @description OK */
            200: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["Library"];
                };
            };
            /** @description Not Found */
            404: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Conflict */
            409: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Unprocessable Entity */
            422: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    deleteLibrary: {
        parameters: {
            query?: never;
            header?: never;
            path: {
                /** @description Library ID. */
                id: number;
            };
            cookie?: never;
        };
        requestBody?: never;
        responses: {
            /** @description No Content */
            204: {
                headers: {
                    [name: string]: unknown;
                };
                content?: never;
            };
            /** @description Not Found */
            404: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    searchLibraryCandidates: {
        parameters: {
            query: {
                /** @description Title to search for. */
                q: string;
                /** @description Year to narrow the search; 0 for any. */
                year?: number;
            };
            header?: never;
            path: {
                /** @description Library ID. */
                id: number;
            };
            cookie?: never;
        };
        requestBody?: never;
        responses: {
            /** @description OK */
            200: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["CandidateList"];
                };
            };
            /** @description Not Found */
            404: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Bad Gateway */
            502: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Service Unavailable */
            503: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    listLibraryCollections: {
        parameters: {
            query?: never;
            header?: never;
            path: {
                /** @description Library ID. */
                id: number;
            };
            cookie?: never;
        };
        requestBody?: never;
        responses: {
            /** @description OK */
            200: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["LibraryCollections"];
                };
            };
            /** @description Unauthorized */
            401: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Not Found */
            404: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    getLibraryCollection: {
        parameters: {
            query?: never;
            header?: never;
            path: {
                /** @description TMDB collection ID. */
                collectionId: number;
                /** @description Library ID. */
                id: number;
            };
            cookie?: never;
        };
        requestBody?: never;
        responses: {
            /** @description OK */
            200: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["LibraryCollectionDetail"];
                };
            };
            /** @description Unauthorized */
            401: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Not Found */
            404: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    listLibraryFiles: {
        parameters: {
            query?: {
                /** @description Page size. */
                limit?: number;
                /** @description Filter by match status; omit for all. */
                match?: "pending" | "matched" | "unmatched" | "failed";
                /** @description Rows skipped. */
                offset?: number;
                /** @description failed: only files ffprobe could not read. From API level 34. */
                probe?: "failed";
                /** @description Words in the file's path, in order, any case. From API level 34. */
                q?: string;
                /** @description Filter by file status; omit for all. */
                status?: "present" | "missing";
            };
            header?: never;
            path: {
                /** @description Library ID. */
                id: number;
            };
            cookie?: never;
        };
        requestBody?: never;
        responses: {
            /** @description OK */
            200: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["MediaFileList"];
                };
            };
            /** @description Not Found */
            404: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    addLibraryFolder: {
        parameters: {
            query?: never;
            header?: never;
            path: {
                /** @description Library ID. */
                id: number;
            };
            cookie?: never;
        };
        requestBody: {
            content: {
                "application/json": components["schemas"]["AddLibraryFolderInputBody"];
            };
        };
        responses: {
            /** @description Created */
            201: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["Library"];
                };
            };
            /** @description Forbidden */
            403: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Not Found */
            404: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Conflict */
            409: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Unprocessable Entity */
            422: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    removeLibraryFolder: {
        parameters: {
            query?: never;
            header?: never;
            path: {
                /** @description Folder ID, as the library's folders list it. */
                folderId: number;
                /** @description Library ID. */
                id: number;
            };
            cookie?: never;
        };
        requestBody?: never;
        responses: {
            /** @description No Content */
            204: {
                headers: {
                    [name: string]: unknown;
                };
                content?: never;
            };
            /** @description Forbidden */
            403: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Not Found */
            404: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Conflict */
            409: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    getLibraryFolderRemoval: {
        parameters: {
            query?: never;
            header?: never;
            path: {
                /** @description Folder ID, as the library's folders list it. */
                folderId: number;
                /** @description Library ID. */
                id: number;
            };
            cookie?: never;
        };
        requestBody?: never;
        responses: {
            /** @description OK */
            200: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["LibraryFolderRemoval"];
                };
            };
            /** @description Not Found */
            404: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Conflict */
            409: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    planLibraryFolderMove: {
        parameters: {
            query: {
                /** @description Folder IDs, comma separated. */
                folders: number[];
            };
            header?: never;
            path: {
                /** @description The library the folders would move into. */
                id: number;
            };
            cookie?: never;
        };
        requestBody?: never;
        responses: {
            /** @description OK */
            200: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["LibraryFolderMove"];
                };
            };
            /** @description Not Found */
            404: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Conflict */
            409: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    moveLibraryFolders: {
        parameters: {
            query?: never;
            header?: never;
            path: {
                /** @description The library the folders move into. */
                id: number;
            };
            cookie?: never;
        };
        requestBody: {
            content: {
                "application/json": components["schemas"]["MoveLibraryFoldersInputBody"];
            };
        };
        responses: {
            /** @description OK */
            200: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["LibraryFolderMove"];
                };
            };
            /** @description Forbidden */
            403: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Not Found */
            404: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Conflict */
            409: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    ignoreFiles: {
        parameters: {
            query?: never;
            header?: never;
            path: {
                /** @description Library ID. */
                id: number;
            };
            cookie?: never;
        };
        requestBody: {
            content: {
                "application/json": components["schemas"]["IgnoreFilesBody"];
            };
        };
        responses: {
            /** @description No Content */
            204: {
                headers: {
                    [name: string]: unknown;
                };
                content?: never;
            };
            /** @description Not Found */
            404: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Unprocessable Entity */
            422: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    listLibraryItems: {
        parameters: {
            query?: {
                /** @description Movies of this TMDB collection only. */
                collection?: number;
                /** @description Content ratings to keep, comma-separated, as facets.contentRatings names them. */
                contentRating?: string[];
                /** @description A decade's first year, e.g. 1990. */
                decade?: number;
                /** @description One filter. */
                filter?: "" | "continuing" | "ended" | "4k" | "hdr" | "unwatched" | "inProgress" | "following";
                /** @description More filters, comma-separated; an item must pass all of them and filter. */
                filters?: ("continuing" | "ended" | "4k" | "hdr" | "unwatched" | "inProgress" | "following")[];
                /** @description One genre. */
                genre?: string;
                /** @description Page size. */
                limit?: number;
                /** @description First item of the page. */
                offset?: number;
                /** @description asc or desc; empty keeps the key's own direction (A to Z for title, most or newest first for the others). */
                order?: "" | "asc" | "desc";
                /** @description Title contains. */
                q?: string;
                /** @description Sort key. */
                sort?: "title" | "added" | "year" | "rating" | "released" | "runtime" | "aired";
            };
            header?: never;
            path: {
                /** @description Library ID. */
                id: number;
            };
            cookie?: never;
        };
        requestBody?: never;
        responses: {
            /** @description OK */
            200: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["ItemList"];
                };
            };
            /** @description Unauthorized */
            401: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Not Found */
            404: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    lineUpFiles: {
        parameters: {
            query?: never;
            header?: never;
            path: {
                /** @description Library ID. */
                id: number;
            };
            cookie?: never;
        };
        requestBody: {
            content: {
                "application/json": components["schemas"]["FileGroupBody"];
            };
        };
        responses: {
            /** @description OK */
            200: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["LineUp"];
                };
            };
            /** @description Not Found */
            404: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Unprocessable Entity */
            422: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Bad Gateway */
            502: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Service Unavailable */
            503: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    matchLibrary: {
        parameters: {
            query?: {
                /** @description Also retry files that were unmatched or failed before. */
                rematch?: boolean;
            };
            header?: never;
            path: {
                /** @description Library ID. */
                id: number;
            };
            cookie?: never;
        };
        requestBody?: never;
        responses: {
            /** @description Accepted */
            202: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["ScanRequested"];
                };
            };
            /** @description Not Found */
            404: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Service Unavailable */
            503: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    matchFiles: {
        parameters: {
            query?: never;
            header?: never;
            path: {
                /** @description Library ID. */
                id: number;
            };
            cookie?: never;
        };
        requestBody: {
            content: {
                "application/json": components["schemas"]["MatchFilesBody"];
            };
        };
        responses: {
            /** @description OK */
            200: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["GroupResult"];
                };
            };
            /** @description Not Found */
            404: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Unprocessable Entity */
            422: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Bad Gateway */
            502: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Service Unavailable */
            503: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    matchSeasons: {
        parameters: {
            query?: never;
            header?: never;
            path: {
                /** @description Library ID. */
                id: number;
            };
            cookie?: never;
        };
        requestBody: {
            content: {
                "application/json": components["schemas"]["MatchSeasonsBody"];
            };
        };
        responses: {
            /** @description OK */
            200: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["GroupResult"];
                };
            };
            /** @description Not Found */
            404: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Unprocessable Entity */
            422: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Bad Gateway */
            502: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Service Unavailable */
            503: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    listMovies: {
        parameters: {
            query?: {
                limit?: number;
                offset?: number;
            };
            header?: never;
            path: {
                /** @description Library ID. */
                id: number;
            };
            cookie?: never;
        };
        requestBody?: never;
        responses: {
            /** @description OK */
            200: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["MovieList"];
                };
            };
            /** @description Unauthorized */
            401: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Not Found */
            404: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    getLibraryRows: {
        parameters: {
            query?: {
                /** @description Send rows in the person's order instead of the fixed arrays. */
                arranged?: boolean;
            };
            header?: never;
            path: {
                /** @description The library's ID. */
                id: number;
            };
            cookie?: never;
        };
        requestBody?: never;
        responses: {
            /** @description OK */
            200: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["LibraryRows"];
                };
            };
            /** @description Unauthorized */
            401: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Not Found */
            404: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    scanLibrary: {
        parameters: {
            query?: never;
            header?: never;
            path: {
                /** @description Library ID. */
                id: number;
            };
            cookie?: never;
        };
        requestBody?: never;
        responses: {
            /** @description Accepted */
            202: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["ScanRequested"];
                };
            };
            /** @description Not Found */
            404: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Service Unavailable */
            503: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    listSeasonLineUps: {
        parameters: {
            query?: never;
            header?: never;
            path: {
                /** @description Library ID. */
                id: number;
            };
            cookie?: never;
        };
        requestBody?: never;
        responses: {
            /** @description OK */
            200: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["RememberedSeasonLineUpList"];
                };
            };
            /** @description Not Found */
            404: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    forgetSeasonLineUp: {
        parameters: {
            query: {
                /** @description The show folder, relative to the library. */
                folder: string;
                fromEpisode: number;
                fromSeason: number;
            };
            header?: never;
            path: {
                /** @description Library ID. */
                id: number;
            };
            cookie?: never;
        };
        requestBody?: never;
        responses: {
            /** @description No Content */
            204: {
                headers: {
                    [name: string]: unknown;
                };
                content?: never;
            };
            /** @description Not Found */
            404: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    previewSeasonLineUp: {
        parameters: {
            query?: never;
            header?: never;
            path: {
                /** @description Library ID. */
                id: number;
            };
            cookie?: never;
        };
        requestBody: {
            content: {
                "application/json": components["schemas"]["SeasonLineUpBody"];
            };
        };
        responses: {
            /** @description OK */
            200: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["SeasonPreview"];
                };
            };
            /** @description Not Found */
            404: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Unprocessable Entity */
            422: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Bad Gateway */
            502: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Service Unavailable */
            503: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    suggestSeasonLineUps: {
        parameters: {
            query?: never;
            header?: never;
            path: {
                /** @description Library ID. */
                id: number;
            };
            cookie?: never;
        };
        requestBody: {
            content: {
                "application/json": components["schemas"]["SuggestSeasonLineUpsBody"];
            };
        };
        responses: {
            /** @description OK */
            200: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["SeasonLineUpList"];
                };
            };
            /** @description Not Found */
            404: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Unprocessable Entity */
            422: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Bad Gateway */
            502: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Service Unavailable */
            503: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    listShows: {
        parameters: {
            query?: {
                limit?: number;
                offset?: number;
            };
            header?: never;
            path: {
                /** @description Library ID. */
                id: number;
            };
            cookie?: never;
        };
        requestBody?: never;
        responses: {
            /** @description OK */
            200: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["ShowList"];
                };
            };
            /** @description Unauthorized */
            401: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Not Found */
            404: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    listUnmatchedGroups: {
        parameters: {
            query?: never;
            header?: never;
            path: {
                /** @description Library ID. */
                id: number;
            };
            cookie?: never;
        };
        requestBody?: never;
        responses: {
            /** @description OK */
            200: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["UnmatchedGroupList"];
                };
            };
            /** @description Not Found */
            404: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    getMediaListSources: {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        requestBody?: never;
        responses: {
            /** @description OK */
            200: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["MediaListSources"];
                };
            };
            /** @description Unauthorized */
            401: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    listMediaLists: {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        requestBody?: never;
        responses: {
            /** @description OK */
            200: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["MediaListsOutputBody"];
                };
            };
            /** @description Unauthorized */
            401: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    createMediaList: {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        requestBody: {
            content: {
                "application/json": components["schemas"]["MediaListBody"];
            };
        };
        responses: {
            /** @description Created */
            201: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["MediaList"];
                };
            };
            /** @description Unauthorized */
            401: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Forbidden */
            403: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Conflict */
            409: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Too Many Requests */
            429: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Bad Gateway */
            502: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Service Unavailable */
            503: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    getMediaList: {
        parameters: {
            query?: never;
            header?: never;
            path: {
                /** @description List ID. */
                id: number;
            };
            cookie?: never;
        };
        requestBody?: never;
        responses: {
            /** @description OK */
            200: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["MediaList"];
                };
            };
            /** @description Unauthorized */
            401: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Not Found */
            404: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    deleteMediaList: {
        parameters: {
            query?: never;
            header?: never;
            path: {
                /** @description List ID. */
                id: number;
            };
            cookie?: never;
        };
        requestBody?: never;
        responses: {
            /** @description No Content */
            204: {
                headers: {
                    [name: string]: unknown;
                };
                content?: never;
            };
            /** @description Unauthorized */
            401: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Forbidden */
            403: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Not Found */
            404: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    updateMediaList: {
        parameters: {
            query?: never;
            header?: never;
            path: {
                /** @description List ID. */
                id: number;
            };
            cookie?: never;
        };
        requestBody: {
            content: {
                "application/json": components["schemas"]["MediaListUpdate"];
            };
        };
        responses: {
            /** @description OK */
            200: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["MediaList"];
                };
            };
            /** @description Unauthorized */
            401: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Forbidden */
            403: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Not Found */
            404: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Too Many Requests */
            429: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Bad Gateway */
            502: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Service Unavailable */
            503: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    listMediaListEntries: {
        parameters: {
            query?: {
                limit?: number;
                /** @description Only movies or only shows; total and inLibrary count those. From API level 33. */
                mediaType?: "movie" | "tv";
                offset?: number;
                /** @description added: a watchlist's own order, newest first, a title counting from when it reached the library if that was after it was saved (the default for a watchlist; other lists keep their order); title: by title; released: newest release (or first air date) first. From API level 33. */
                sort?: "added" | "title" | "released";
            };
            header?: never;
            path: {
                /** @description List ID. */
                id: number;
            };
            cookie?: never;
        };
        requestBody?: never;
        responses: {
            /** @description OK */
            200: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["MediaListEntries"];
                };
            };
            /** @description Unauthorized */
            401: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Not Found */
            404: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    refreshMediaList: {
        parameters: {
            query?: never;
            header?: never;
            path: {
                /** @description List ID. */
                id: number;
            };
            cookie?: never;
        };
        requestBody?: never;
        responses: {
            /** @description OK */
            200: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["MediaList"];
                };
            };
            /** @description Unauthorized */
            401: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Forbidden */
            403: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Not Found */
            404: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Conflict */
            409: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Too Many Requests */
            429: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    previewMediaList: {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        requestBody: {
            content: {
                "application/json": components["schemas"]["MediaListPreviewBody"];
            };
        };
        responses: {
            /** @description OK */
            200: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["MediaListPreview"];
                };
            };
            /** @description Unauthorized */
            401: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Too Many Requests */
            429: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Bad Gateway */
            502: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Service Unavailable */
            503: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    listFollows: {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        requestBody?: never;
        responses: {
            /** @description OK */
            200: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["FollowList"];
                };
            };
            /** @description Unauthorized */
            401: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    removeFollow: {
        parameters: {
            query?: never;
            header?: never;
            path: {
                /** @description The followed show's TMDB id, as in listFollows. */
                tmdbId: number;
            };
            cookie?: never;
        };
        requestBody?: never;
        responses: {
            /** @description No Content */
            204: {
                headers: {
                    [name: string]: unknown;
                };
                content?: never;
            };
            /** @description Unauthorized */
            401: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    listNewEpisodes: {
        parameters: {
            query?: {
                /** @description The cursor from the device's last reply. Without it, the reply has the current cursor and no shows: a device starts from now. */
                after?: string;
            };
            header?: never;
            path?: never;
            cookie?: never;
        };
        requestBody?: never;
        responses: {
            /** @description OK */
            200: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["NewEpisodes"];
                };
            };
            /** @description Unauthorized */
            401: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Unprocessable Entity */
            422: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    getPreferences: {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        requestBody?: never;
        responses: {
            /** @description OK */
            200: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["Preferences"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    updatePreferences: {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        requestBody: {
            content: {
                "application/json": components["schemas"]["UpdatePreferencesInputBody"];
            };
        };
        responses: {
            /** @description OK */
            200: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["Preferences"];
                };
            };
            /** @description Unprocessable Entity */
            422: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    getRowLayout: {
        parameters: {
            query?: never;
            header?: never;
            path: {
                /** @description home, or library-<id> for a library's Movies or TV screen. */
                screen: string;
            };
            cookie?: never;
        };
        requestBody?: never;
        responses: {
            /** @description OK */
            200: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["RowLayout"];
                };
            };
            /** @description Unauthorized */
            401: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Not Found */
            404: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Unprocessable Entity */
            422: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    updateRowLayout: {
        parameters: {
            query?: never;
            header?: never;
            path: {
                screen: string;
            };
            cookie?: never;
        };
        requestBody: {
            content: {
                "application/json": components["schemas"]["RowLayoutUpdate"];
            };
        };
        responses: {
            /** @description OK */
            200: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["RowLayout"];
                };
            };
            /** @description Unauthorized */
            401: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Not Found */
            404: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Unprocessable Entity */
            422: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    resetRowLayout: {
        parameters: {
            query?: never;
            header?: never;
            path: {
                /** @description home, or library-<id> for a library's Movies or TV screen. */
                screen: string;
            };
            cookie?: never;
        };
        requestBody?: never;
        responses: {
            /** @description OK */
            200: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["RowLayout"];
                };
            };
            /** @description Unauthorized */
            401: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Not Found */
            404: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Unprocessable Entity */
            422: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    saveToOnlyWatchlist: {
        parameters: {
            query?: never;
            header?: never;
            path: {
                mediaType: "movie" | "tv";
                tmdbId: number;
            };
            cookie?: never;
        };
        requestBody?: {
            content: {
                "application/json": components["schemas"]["WatchlistTitleDetails"];
            };
        };
        responses: {
            /** @description OK */
            200: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["WatchlistTitleChange"];
                };
            };
            /** @description The person has two or more watchlists: choose one. */
            409: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["WatchlistsConflict"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    removeFromWatchlists: {
        parameters: {
            query?: never;
            header?: never;
            path: {
                mediaType: "movie" | "tv";
                tmdbId: number;
            };
            cookie?: never;
        };
        requestBody?: never;
        responses: {
            /** @description OK */
            200: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["WatchlistTitleChange"];
                };
            };
            /** @description Unauthorized */
            401: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    listWatchlists: {
        parameters: {
            query?: {
                /** @description With tmdbId: mark the watchlists that hold this title. */
                mediaType?: "movie" | "tv";
                tmdbId?: number;
            };
            header?: never;
            path?: never;
            cookie?: never;
        };
        requestBody?: never;
        responses: {
            /** @description OK */
            200: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["WatchlistList"];
                };
            };
            /** @description Unauthorized */
            401: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    createWatchlist: {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        requestBody: {
            content: {
                "application/json": components["schemas"]["WatchlistBody"];
            };
        };
        responses: {
            /** @description Created */
            201: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["Watchlist"];
                };
            };
            /** @description Unauthorized */
            401: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Unprocessable Entity */
            422: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    deleteWatchlist: {
        parameters: {
            query?: never;
            header?: never;
            path: {
                /** @description Watchlist ID. */
                id: number;
            };
            cookie?: never;
        };
        requestBody?: never;
        responses: {
            /** @description No Content */
            204: {
                headers: {
                    [name: string]: unknown;
                };
                content?: never;
            };
            /** @description Unauthorized */
            401: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Not Found */
            404: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    updateWatchlist: {
        parameters: {
            query?: never;
            header?: never;
            path: {
                /** @description Watchlist ID. */
                id: number;
            };
            cookie?: never;
        };
        requestBody: {
            content: {
                "application/json": components["schemas"]["WatchlistUpdate"];
            };
        };
        responses: {
            /** @description OK */
            200: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["Watchlist"];
                };
            };
            /** @description Unauthorized */
            401: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Not Found */
            404: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Unprocessable Entity */
            422: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    saveToWatchlist: {
        parameters: {
            query?: never;
            header?: never;
            path: {
                /** @description Watchlist ID. */
                id: number;
                mediaType: "movie" | "tv";
                tmdbId: number;
            };
            cookie?: never;
        };
        requestBody?: {
            content: {
                "application/json": components["schemas"]["WatchlistTitleDetails"];
            };
        };
        responses: {
            /** @description OK */
            200: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["WatchlistTitleChange"];
                };
            };
            /** @description Unauthorized */
            401: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Not Found */
            404: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Unprocessable Entity */
            422: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    removeFromWatchlist: {
        parameters: {
            query?: never;
            header?: never;
            path: {
                /** @description Watchlist ID. */
                id: number;
                mediaType: "movie" | "tv";
                tmdbId: number;
            };
            cookie?: never;
        };
        requestBody?: never;
        responses: {
            /** @description OK */
            200: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["WatchlistTitleChange"];
                };
            };
            /** @description Unauthorized */
            401: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Not Found */
            404: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    findMoviesByTMDB: {
        parameters: {
            query: {
                /** @description The movie's or show's TMDB id, as cards and search carry it (tmdbId, showTmdbId). */
                tmdbId: number;
            };
            header?: never;
            path?: never;
            cookie?: never;
        };
        requestBody?: never;
        responses: {
            /** @description OK */
            200: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["MovieCopies"];
                };
            };
            /** @description Unauthorized */
            401: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    getMovie: {
        parameters: {
            query?: never;
            header?: never;
            path: {
                /** @description Movie ID. */
                id: number;
            };
            cookie?: never;
        };
        requestBody?: never;
        responses: {
            /** @description OK */
            200: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["MovieDetail"];
                };
            };
            /** @description Unauthorized */
            401: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Not Found */
            404: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    setMoviePoster: {
        parameters: {
            query?: never;
            header?: never;
            path: {
                id: number;
            };
            cookie?: never;
        };
        requestBody: {
            content: {
                "application/json": components["schemas"]["SetPosterInputBody"];
            };
        };
        responses: {
            /** @description OK */
            200: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["PosterResult"];
                };
            };
            /** @description Not Found */
            404: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Bad Gateway */
            502: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Service Unavailable */
            503: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    resetMoviePoster: {
        parameters: {
            query?: never;
            header?: never;
            path: {
                id: number;
            };
            cookie?: never;
        };
        requestBody?: never;
        responses: {
            /** @description OK */
            200: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["PosterResult"];
                };
            };
            /** @description Not Found */
            404: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    uploadMoviePoster: {
        parameters: {
            query?: never;
            header?: never;
            path: {
                id: number;
            };
            cookie?: never;
        };
        /** @description The picture's bytes: JPEG, PNG or WebP, 20 MB at most. */
        requestBody: {
            content: {
                "application/octet-stream": string;
            };
        };
        responses: {
            /** @description OK */
            200: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["PosterResult"];
                };
            };
            /** @description Not Found */
            404: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Payload Too Large */
            413: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Service Unavailable */
            503: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    getMoviePosters: {
        parameters: {
            query?: never;
            header?: never;
            path: {
                id: number;
            };
            cookie?: never;
        };
        requestBody?: never;
        responses: {
            /** @description OK */
            200: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["PosterOptions"];
                };
            };
            /** @description Not Found */
            404: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    getMovieRelated: {
        parameters: {
            query?: never;
            header?: never;
            path: {
                /** @description The movie's or show's ID. */
                id: number;
            };
            cookie?: never;
        };
        requestBody?: never;
        responses: {
            /** @description OK */
            200: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["RelatedRows"];
                };
            };
            /** @description Unauthorized */
            401: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Not Found */
            404: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    previewMovieRematch: {
        parameters: {
            query: {
                /** @description The TMDB show or movie to move to. */
                tmdbId: number;
            };
            header?: never;
            path: {
                id: number;
            };
            cookie?: never;
        };
        requestBody?: never;
        responses: {
            /** @description OK */
            200: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["RematchPlan"];
                };
            };
            /** @description Not Found */
            404: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Service Unavailable */
            503: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    rematchMovie: {
        parameters: {
            query?: never;
            header?: never;
            path: {
                id: number;
            };
            cookie?: never;
        };
        requestBody: {
            content: {
                "application/json": components["schemas"]["RematchInputBody"];
            };
        };
        responses: {
            /** @description OK */
            200: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["RematchResult"];
                };
            };
            /** @description Not Found */
            404: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Bad Gateway */
            502: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Service Unavailable */
            503: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    getPerson: {
        parameters: {
            query?: never;
            header?: never;
            path: {
                /** @description TMDB person ID, from a credit's personId. */
                personId: number;
            };
            cookie?: never;
        };
        requestBody?: never;
        responses: {
            /** @description OK */
            200: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["PersonDetail"];
                };
            };
            /** @description Unauthorized */
            401: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Not Found */
            404: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    stopPlayback: {
        parameters: {
            query?: never;
            header?: never;
            path: {
                /** @description Playback session ID. */
                session: string;
            };
            cookie?: never;
        };
        requestBody?: never;
        responses: {
            /** @description No Content */
            204: {
                headers: {
                    [name: string]: unknown;
                };
                content?: never;
            };
            /** @description Forbidden */
            403: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    getPlaybackCapabilities: {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        requestBody?: never;
        responses: {
            /** @description OK */
            200: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": {
                        [key: string]: unknown;
                    };
                };
            };
            /** @description Service Unavailable */
            503: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    planPlayback: {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        requestBody: {
            content: {
                "application/json": components["schemas"]["PlanInputBody"];
            };
        };
        responses: {
            /** @description OK */
            200: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["PlanList"];
                };
            };
            /** @description Unprocessable Entity */
            422: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    getDefaultRowLayout: {
        parameters: {
            query?: never;
            header?: never;
            path: {
                /** @description home, or library-<id> for a library's Movies or TV screen. */
                screen: string;
            };
            cookie?: never;
        };
        requestBody?: never;
        responses: {
            /** @description OK */
            200: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["RowLayout"];
                };
            };
            /** @description Unauthorized */
            401: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Forbidden */
            403: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Not Found */
            404: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Unprocessable Entity */
            422: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    updateDefaultRowLayout: {
        parameters: {
            query?: never;
            header?: never;
            path: {
                screen: string;
            };
            cookie?: never;
        };
        requestBody: {
            content: {
                "application/json": components["schemas"]["RowLayoutUpdate"];
            };
        };
        responses: {
            /** @description OK */
            200: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["RowLayout"];
                };
            };
            /** @description Unauthorized */
            401: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Forbidden */
            403: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Not Found */
            404: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Unprocessable Entity */
            422: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    resetDefaultRowLayout: {
        parameters: {
            query?: never;
            header?: never;
            path: {
                /** @description home, or library-<id> for a library's Movies or TV screen. */
                screen: string;
            };
            cookie?: never;
        };
        requestBody?: never;
        responses: {
            /** @description OK */
            200: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["RowLayout"];
                };
            };
            /** @description Unauthorized */
            401: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Forbidden */
            403: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Not Found */
            404: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Unprocessable Entity */
            422: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    search: {
        parameters: {
            query?: {
                /** @description The most results of each kind. */
                limit?: number;
                /** @description The title to find; empty lists titles alphabetically. */
                q?: string;
            };
            header?: never;
            path?: never;
            cookie?: never;
        };
        requestBody?: never;
        responses: {
            /** @description OK */
            200: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["SearchResults"];
                };
            };
            /** @description Unauthorized */
            401: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    setSeasonPoster: {
        parameters: {
            query?: never;
            header?: never;
            path: {
                id: number;
            };
            cookie?: never;
        };
        requestBody: {
            content: {
                "application/json": components["schemas"]["SetPosterInputBody"];
            };
        };
        responses: {
            /** @description OK */
            200: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["PosterResult"];
                };
            };
            /** @description Not Found */
            404: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Bad Gateway */
            502: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Service Unavailable */
            503: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    resetSeasonPoster: {
        parameters: {
            query?: never;
            header?: never;
            path: {
                id: number;
            };
            cookie?: never;
        };
        requestBody?: never;
        responses: {
            /** @description OK */
            200: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["PosterResult"];
                };
            };
            /** @description Not Found */
            404: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    uploadSeasonPoster: {
        parameters: {
            query?: never;
            header?: never;
            path: {
                id: number;
            };
            cookie?: never;
        };
        /** @description The picture's bytes: JPEG, PNG or WebP, 20 MB at most. */
        requestBody: {
            content: {
                "application/octet-stream": string;
            };
        };
        responses: {
            /** @description OK */
            200: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["PosterResult"];
                };
            };
            /** @description Not Found */
            404: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Payload Too Large */
            413: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Service Unavailable */
            503: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    getSeasonPosters: {
        parameters: {
            query?: never;
            header?: never;
            path: {
                id: number;
            };
            cookie?: never;
        };
        requestBody?: never;
        responses: {
            /** @description OK */
            200: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["PosterOptions"];
                };
            };
            /** @description Not Found */
            404: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    getServer: {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        requestBody?: never;
        responses: {
            /** @description OK */
            200: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["ServerInfo"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    browseFolders: {
        parameters: {
            query?: {
                /** @description The folder to list; empty for the file-system roots */
                path?: string;
            };
            header?: never;
            path?: never;
            cookie?: never;
        };
        requestBody?: never;
        responses: {
            /** @description OK */
            200: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["BrowseResult"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    checkPath: {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        requestBody: {
            content: {
                "application/json": components["schemas"]["PathInputBody"];
            };
        };
        responses: {
            /** @description OK */
            200: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["PathCheck"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    getUpdateStatus: {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        requestBody?: never;
        responses: {
            /** @description OK */
            200: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["UpdateStatus"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    checkForUpdates: {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        requestBody?: never;
        responses: {
            /** @description OK */
            200: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["UpdateStatus"];
                };
            };
            /** @description Conflict */
            409: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    setup: {
        parameters: {
            query?: never;
            header?: {
                "User-Agent"?: string;
            };
            path?: never;
            cookie?: never;
        };
        requestBody: {
            content: {
                "application/json": components["schemas"]["SetupInputBody"];
            };
        };
        responses: {
            /** @description Created */
            201: {
                headers: {
                    /** @description The session cookie (browser sign-ins only) */
                    "Set-Cookie"?: string;
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["SignIn"];
                };
            };
            /** @description Forbidden */
            403: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Conflict */
            409: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Unprocessable Entity */
            422: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Too Many Requests */
            429: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Service Unavailable */
            503: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    findShowsByTMDB: {
        parameters: {
            query: {
                /** @description The movie's or show's TMDB id, as cards and search carry it (tmdbId, showTmdbId). */
                tmdbId: number;
            };
            header?: never;
            path?: never;
            cookie?: never;
        };
        requestBody?: never;
        responses: {
            /** @description OK */
            200: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["ShowCopies"];
                };
            };
            /** @description Unauthorized */
            401: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    getShow: {
        parameters: {
            query?: never;
            header?: never;
            path: {
                /** @description Show ID. */
                id: number;
            };
            cookie?: never;
        };
        requestBody?: never;
        responses: {
            /** @description OK */
            200: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["ShowDetail"];
                };
            };
            /** @description Unauthorized */
            401: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Not Found */
            404: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    followShow: {
        parameters: {
            query?: never;
            header?: never;
            path: {
                /** @description The show's ID. */
                id: number;
            };
            cookie?: never;
        };
        requestBody?: never;
        responses: {
            /** @description No Content */
            204: {
                headers: {
                    [name: string]: unknown;
                };
                content?: never;
            };
            /** @description Unauthorized */
            401: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Not Found */
            404: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Conflict */
            409: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    unfollowShow: {
        parameters: {
            query?: never;
            header?: never;
            path: {
                /** @description The show's ID. */
                id: number;
            };
            cookie?: never;
        };
        requestBody?: never;
        responses: {
            /** @description No Content */
            204: {
                headers: {
                    [name: string]: unknown;
                };
                content?: never;
            };
            /** @description Unauthorized */
            401: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Not Found */
            404: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    setShowPoster: {
        parameters: {
            query?: never;
            header?: never;
            path: {
                id: number;
            };
            cookie?: never;
        };
        requestBody: {
            content: {
                "application/json": components["schemas"]["SetPosterInputBody"];
            };
        };
        responses: {
            /** @description OK */
            200: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["PosterResult"];
                };
            };
            /** @description Not Found */
            404: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Bad Gateway */
            502: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Service Unavailable */
            503: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    resetShowPoster: {
        parameters: {
            query?: never;
            header?: never;
            path: {
                id: number;
            };
            cookie?: never;
        };
        requestBody?: never;
        responses: {
            /** @description OK */
            200: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["PosterResult"];
                };
            };
            /** @description Not Found */
            404: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    uploadShowPoster: {
        parameters: {
            query?: never;
            header?: never;
            path: {
                id: number;
            };
            cookie?: never;
        };
        /** @description The picture's bytes: JPEG, PNG or WebP, 20 MB at most. */
        requestBody: {
            content: {
                "application/octet-stream": string;
            };
        };
        responses: {
            /** @description OK */
            200: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["PosterResult"];
                };
            };
            /** @description Not Found */
            404: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Payload Too Large */
            413: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Service Unavailable */
            503: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    getShowPosters: {
        parameters: {
            query?: never;
            header?: never;
            path: {
                id: number;
            };
            cookie?: never;
        };
        requestBody?: never;
        responses: {
            /** @description OK */
            200: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["PosterOptions"];
                };
            };
            /** @description Not Found */
            404: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    getShowRelated: {
        parameters: {
            query?: never;
            header?: never;
            path: {
                /** @description The movie's or show's ID. */
                id: number;
            };
            cookie?: never;
        };
        requestBody?: never;
        responses: {
            /** @description OK */
            200: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["RelatedRows"];
                };
            };
            /** @description Unauthorized */
            401: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Not Found */
            404: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    previewShowRematch: {
        parameters: {
            query: {
                /** @description The TMDB show or movie to move to. */
                tmdbId: number;
            };
            header?: never;
            path: {
                id: number;
            };
            cookie?: never;
        };
        requestBody?: never;
        responses: {
            /** @description OK */
            200: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["RematchPlan"];
                };
            };
            /** @description Not Found */
            404: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Bad Gateway */
            502: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Service Unavailable */
            503: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    rematchShow: {
        parameters: {
            query?: never;
            header?: never;
            path: {
                id: number;
            };
            cookie?: never;
        };
        requestBody: {
            content: {
                "application/json": components["schemas"]["RematchInputBody"];
            };
        };
        responses: {
            /** @description OK */
            200: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["RematchResult"];
                };
            };
            /** @description Not Found */
            404: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Bad Gateway */
            502: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Service Unavailable */
            503: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    getSeason: {
        parameters: {
            query?: never;
            header?: never;
            path: {
                /** @description Show ID. */
                id: number;
                /** @description Season number; 0 is specials. */
                number: number;
            };
            cookie?: never;
        };
        requestBody?: never;
        responses: {
            /** @description OK */
            200: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["SeasonDetail"];
                };
            };
            /** @description Unauthorized */
            401: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Not Found */
            404: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    markSeasonWatched: {
        parameters: {
            query?: never;
            header?: never;
            path: {
                /** @description Show ID. */
                id: number;
                number: number;
            };
            cookie?: never;
        };
        requestBody?: never;
        responses: {
            /** @description No Content */
            204: {
                headers: {
                    [name: string]: unknown;
                };
                content?: never;
            };
            /** @description Not Found */
            404: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    markSeasonUnwatched: {
        parameters: {
            query?: never;
            header?: never;
            path: {
                /** @description Show ID. */
                id: number;
                number: number;
            };
            cookie?: never;
        };
        requestBody?: never;
        responses: {
            /** @description No Content */
            204: {
                headers: {
                    [name: string]: unknown;
                };
                content?: never;
            };
            /** @description Not Found */
            404: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    setShowTracks: {
        parameters: {
            query?: never;
            header?: never;
            path: {
                /** @description Show ID. */
                id: number;
            };
            cookie?: never;
        };
        requestBody: {
            content: {
                "application/json": components["schemas"]["ShowTracksInputBody"];
            };
        };
        responses: {
            /** @description OK */
            200: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["ShowTracks"];
                };
            };
            /** @description Not Found */
            404: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Unprocessable Entity */
            422: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    forgetShowTracks: {
        parameters: {
            query?: never;
            header?: never;
            path: {
                /** @description Show ID. */
                id: number;
            };
            cookie?: never;
        };
        requestBody?: never;
        responses: {
            /** @description No Content */
            204: {
                headers: {
                    [name: string]: unknown;
                };
                content?: never;
            };
            /** @description Not Found */
            404: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    markShowWatched: {
        parameters: {
            query?: never;
            header?: never;
            path: {
                /** @description Show ID. */
                id: number;
            };
            cookie?: never;
        };
        requestBody?: never;
        responses: {
            /** @description No Content */
            204: {
                headers: {
                    [name: string]: unknown;
                };
                content?: never;
            };
            /** @description Not Found */
            404: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    markShowUnwatched: {
        parameters: {
            query?: never;
            header?: never;
            path: {
                /** @description Show ID. */
                id: number;
            };
            cookie?: never;
        };
        requestBody?: never;
        responses: {
            /** @description No Content */
            204: {
                headers: {
                    [name: string]: unknown;
                };
                content?: never;
            };
            /** @description Not Found */
            404: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    listUsers: {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        requestBody?: never;
        responses: {
            /** @description OK */
            200: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["UserList"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    createUser: {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        requestBody: {
            content: {
                "application/json": components["schemas"]["CreateUserInputBody"];
            };
        };
        responses: {
            /** @description Created */
            201: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["User"];
                };
            };
            /** @description Unprocessable Entity */
            422: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    deleteUser: {
        parameters: {
            query?: never;
            header?: never;
            path: {
                /** @description The account's id */
                id: number;
            };
            cookie?: never;
        };
        requestBody?: never;
        responses: {
            /** @description No Content */
            204: {
                headers: {
                    [name: string]: unknown;
                };
                content?: never;
            };
            /** @description Not Found */
            404: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Conflict */
            409: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    updateUser: {
        parameters: {
            query?: never;
            header?: never;
            path: {
                /** @description The account's id */
                id: number;
            };
            cookie?: never;
        };
        requestBody: {
            content: {
                "application/json": components["schemas"]["UpdateUserInputBody"];
            };
        };
        responses: {
            /** @description OK */
            200: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["Account"];
                };
            };
            /** @description Not Found */
            404: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Unprocessable Entity */
            422: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Service Unavailable */
            503: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    resetUserPassword: {
        parameters: {
            query?: never;
            header?: never;
            path: {
                /** @description The account's id */
                id: number;
            };
            cookie?: never;
        };
        requestBody: {
            content: {
                "application/json": components["schemas"]["ResetUserPasswordInputBody"];
            };
        };
        responses: {
            /** @description No Content */
            204: {
                headers: {
                    [name: string]: unknown;
                };
                content?: never;
            };
            /** @description Not Found */
            404: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Conflict */
            409: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Unprocessable Entity */
            422: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    hideFromContinueWatching: {
        parameters: {
            query?: never;
            header?: never;
            path: {
                id: number;
                type: "movie" | "episode";
            };
            cookie?: never;
        };
        requestBody?: never;
        responses: {
            /** @description No Content */
            204: {
                headers: {
                    [name: string]: unknown;
                };
                content?: never;
            };
            /** @description Not Found */
            404: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    showInContinueWatching: {
        parameters: {
            query?: never;
            header?: never;
            path: {
                id: number;
                type: "movie" | "episode";
            };
            cookie?: never;
        };
        requestBody?: never;
        responses: {
            /** @description No Content */
            204: {
                headers: {
                    [name: string]: unknown;
                };
                content?: never;
            };
            /** @description Not Found */
            404: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    markWatched: {
        parameters: {
            query?: never;
            header?: never;
            path: {
                id: number;
                type: "movie" | "episode";
            };
            cookie?: never;
        };
        requestBody?: never;
        responses: {
            /** @description No Content */
            204: {
                headers: {
                    [name: string]: unknown;
                };
                content?: never;
            };
            /** @description Not Found */
            404: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    markUnwatched: {
        parameters: {
            query?: never;
            header?: never;
            path: {
                id: number;
                type: "movie" | "episode";
            };
            cookie?: never;
        };
        requestBody?: never;
        responses: {
            /** @description No Content */
            204: {
                headers: {
                    [name: string]: unknown;
                };
                content?: never;
            };
            /** @description Not Found */
            404: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
    listContinueWatching: {
        parameters: {
            query?: never;
            header?: never;
            path?: never;
            cookie?: never;
        };
        requestBody?: never;
        responses: {
            /** @description OK */
            200: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/json": components["schemas"]["ContinueList"];
                };
            };
            /** @description Error */
            default: {
                headers: {
                    [name: string]: unknown;
                };
                content: {
                    "application/problem+json": components["schemas"]["ErrorModel"];
                };
            };
        };
    };
}
